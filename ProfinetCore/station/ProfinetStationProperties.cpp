// The answers derived from a station value: name, address, PROFINET membership, confidence and
// freshness. Nothing is stored or cached; each is computed from the fields when read.

#include "station/ProfinetStation.hpp"

#include "text/Text.hpp"
#include "vendor/ProfinetVendorDirectory.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace profinet {

namespace {

constexpr uint16_t siemensVendorID = 0x002A;

// Identity first, then observations and ports in list order: the DCP answer is the most
// direct statement of the device's own settings.
std::vector<std::string> reportedAddresses(const ProfinetStation& station) {
    // Blank addresses are dropped and duplicates kept. The order matters to primaryIPAddress,
    // which takes the first entry.
    std::vector<std::string> addresses;
    const auto add = [&](const std::optional<std::string>& address) {
        if (auto trimmed = text::trimmedNonEmpty(address)) {
            addresses.push_back(std::move(*trimmed));
        }
    };
    if (station.interfaceIdentity) {
        add(station.interfaceIdentity->ipAddress);
    }
    for (const auto& observation : station.observations) {
        add(observation.ipAddress);
    }
    for (const auto& port : station.ports) {
        add(port.managementAddress);
    }
    return addresses;
}

} // namespace

bool looksLikeIPv4Address(std::string_view text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // Catches a leading, doubled or trailing dot: in "1.2.3.4." the search resumes at the end
        // of the text and finds an empty part.
        if (part.empty() || ++parts > 4) {
            return false;
        }
        unsigned value = 0;
        for (const char character : part) {
            if (character < '0' || character > '9') {
                return false;
            }
            value = value * 10 + unsigned(character - '0');
            // Tested after each digit, so a long run of digits is refused before the value can
            // overflow.
            if (value > 255) {
                return false;
            }
        }
        if (end == text.size()) {
            return parts == 4;
        }
        start = end + 1;
    }
}

std::optional<std::string> ProfinetStation::configurationMAC() const {
    if (!interfaceIdentity) {
        return std::nullopt;
    }
    return interfaceIdentity->macAddress;
}

// One observation from another source makes this false, and so does having no observations at all.
bool ProfinetStation::isRoutedOnly() const {
    bool routed = false;
    for (const auto& observation : observations) {
        if (observation.source != ProfinetDCPDiscoverySource::routedIP) {
            return false;
        }
        routed = true;
    }
    return routed;
}

// Tries the interface identity, then the observations in order, then the alias, and returns the
// first usable name trimmed but with its letter case kept.
std::optional<std::string> ProfinetStation::stationName() const {
    std::set<std::string> addresses;
    for (const auto& address : reportedAddresses(*this)) {
        addresses.insert(text::localizedLowercased(address));
    }
    std::vector<const std::optional<std::string>*> candidates;
    if (interfaceIdentity) {
        candidates.push_back(&interfaceIdentity->stationName);
    }
    for (const auto& observation : observations) {
        candidates.push_back(&observation.stationName);
    }
    candidates.push_back(&aliasName);
    for (const auto* candidate : candidates) {
        auto name = text::trimmedNonEmpty(*candidate);
        // Devices without a name often report their address in the name fields.
        if (name && !addresses.contains(text::localizedLowercased(*name)) &&
            !looksLikeIPv4Address(*name)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProfinetStation::primaryIPAddress() const {
    auto addresses = reportedAddresses(*this);
    if (addresses.empty()) {
        return std::nullopt;
    }
    return std::move(addresses.front());
}

// Any single sign is enough, and the tests return at the first hit. The vendor ID comparison is
// false when the ID is absent.
bool ProfinetStation::isSiemensOrProfinet() const {
    if (interfaceIdentity) {
        return true;
    }
    for (const auto& observation : observations) {
        if (observation.source == ProfinetDCPDiscoverySource::dcpIdentify) {
            return true;
        }
    }
    if (vendorID == siemensVendorID) {
        return true;
    }
    if (vendorName && text::localizedLowercased(*vendorName).find("siemens") != std::string::npos) {
        return true;
    }
    std::string joined;
    for (const auto* part : {&deviceType, &vendorName}) {
        if (auto trimmed = text::trimmedNonEmpty(*part)) {
            // The space keeps a keyword from forming across two fields, such as one ending in
            // "pro" before one starting with "finet".
            joined += (joined.empty() ? "" : " ") + *trimmed;
        }
    }
    if (auto trimmed = text::trimmedNonEmpty(std::string_view(displayName))) {
        joined += (joined.empty() ? "" : " ") + *trimmed;
    }
    const std::string lowered = text::localizedLowercased(joined);
    for (const std::string_view keyword :
         {"profinet", "siemens", "simatic", "sinamics", "siplus"}) {
        if (lowered.find(keyword) != std::string::npos) {
            return true;
        }
    }
    // A MAC for which normalizedOUI gives nothing counts as no match.
    const auto isSiemensMAC = [](const std::string& macAddress) {
        const auto oui = ProfinetVendorDirectory::normalizedOUI(macAddress);
        return oui && ProfinetVendorDirectory::siemensOUIs().contains(*oui);
    };
    return std::ranges::any_of(ports,
                               [&](const auto& port) { return isSiemensMAC(port.macAddress); }) ||
           std::ranges::any_of(observations, [&](const auto& observation) {
               return isSiemensMAC(observation.sourceMAC);
           });
}

// Once there is evidence, it alone decides; the interface identity matters when the list is empty.
ProfinetIdentityConfidence ProfinetStation::confidence() const {
    if (evidence.empty()) {
        return interfaceIdentity ? ProfinetIdentityConfidence::confirmed
                                 : ProfinetIdentityConfidence::unresolved;
    }
    // Picks the strongest item, so it relies on the enumerators being declared from weakest to
    // strongest. The list must not be empty here, which the test above ensures.
    return std::ranges::max(evidence, {}, &ProfinetIdentityEvidence::confidence).confidence;
}

// The caller supplies the time, so stations compared in one pass can share the same moment. The
// age is negative if lastSeen lies after it.
ProfinetStationFreshness ProfinetStation::freshness(Date at) const {
    return freshnessForAge((at - lastSeen).count());
}

} // namespace profinet
