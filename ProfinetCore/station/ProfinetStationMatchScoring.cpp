// How well a device fits a station: the criteria, their points and the evidence behind them.

#include "station/ProfinetStationCorrelator.hpp"
#include "station/ProfinetStationMatchKeys.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <algorithm>

namespace profinet {

namespace ProfinetStationMatchKeys {

// Aggregate initialization goes by position, so this order must follow the members of
// EvidenceTexts. The 12 in the last text is a literal, whereas isWithinCandidateWindow takes its
// limit from ProfinetMACAddress; the two have to be kept in step.
EvidenceTexts EvidenceTexts::current() {
    return {L10n::string("Matching management IP %@"),
            L10n::string("Matching station name %@"),
            L10n::string("Matching serial number %@"),
            L10n::string("Matching order number %@"),
            L10n::string("Matching device type"),
            L10n::string("Matching VendorID/DeviceID"),
            L10n::string("Interface MAC is within ±12 of an LLDP port MAC")};
}

// The items hold pointers into device and texts, so both must outlive the returned vector. The
// flags must come from matches() on these same keys.
std::vector<PendingEvidence> pendingEvidence(const DeviceKeys& device, const Matches& found,
                                             const EvidenceTexts& texts) {
    using Confidence = ProfinetIdentityConfidence;
    std::vector<PendingEvidence> items;
    const auto add = [&](std::string_view kind, const std::string& format,
                         const std::optional<std::string>* value, Confidence confidence) {
        // A text criterion is set by matches() when the device has that key, which is what makes
        // dereferencing the optional valid here.
        items.push_back({kind, &format, value ? &**value : nullptr, confidence});
    };
    if (found.managementAddress) {
        add("management-ip", texts.managementAddress, &device.managementAddress,
            Confidence::confirmed);
    }
    if (found.stationName) {
        add("station-name", texts.stationName, &device.stationName, Confidence::confirmed);
    }
    if (found.serialNumber) {
        add("serial", texts.serialNumber, &device.serialNumber, Confidence::confirmed);
    }
    if (found.orderNumber) {
        add("order-number", texts.orderNumber, &device.product.orderNumber, Confidence::probable);
    }
    if (found.deviceType) {
        add("device-type", texts.deviceType, nullptr, Confidence::possible);
    }
    if (found.vendorDevice) {
        add("vendor-device", texts.vendorDevice, nullptr, Confidence::probable);
    }
    // PROFINET devices take consecutive MACs for the interface and each port.
    if (found.macRange) {
        add("mac-range", texts.macRange, nullptr, Confidence::possible);
    }
    return items;
}

// Lets a caller compare against stored evidence without formatting a new text in the usual case.
bool PendingEvidence::matches(const ProfinetIdentityEvidence& item) const {
    if (item.kind != kind || item.confidence != confidence) {
        return false;
    }
    if (value == nullptr) {
        return item.detail == *format;
    }
    // The usual format has one "%@" and no other conversion: compare around the value.
    const std::size_t placeholder = format->find('%');
    // Formats with a second "%", or with a "%" not followed by "@", skip this branch and are
    // compared by building the full text below.
    if (placeholder != std::string::npos && format->compare(placeholder, 2, "%@") == 0 &&
        format->find('%', placeholder + 2) == std::string::npos) {
        const std::string_view detail = item.detail;
        const std::string_view prefix = std::string_view(*format).substr(0, placeholder);
        const std::string_view suffix = std::string_view(*format).substr(placeholder + 2);
        // The size test comes first: it keeps prefix and suffix from overlapping in a short detail
        // and keeps substr in range. With "Matching serial number %@" and "s123", the sizes are 23
        // + 4 + 0 = 27.
        return detail.size() == prefix.size() + value->size() + suffix.size() &&
               detail.starts_with(prefix) && detail.ends_with(suffix) &&
               detail.substr(prefix.size(), value->size()) == *value;
    }
    return item.detail == make().detail;
}

ProfinetIdentityEvidence PendingEvidence::make() const {
    // Without a value the format is copied as it stands, so nothing in it is treated as a
    // placeholder.
    return {std::string(kind), value ? L10n::formatted(*format, {*value}) : *format, confidence};
}

// The copies made here own their texts, so the result no longer depends on device or texts.
std::vector<ProfinetIdentityEvidence> evidence(const DeviceKeys& device, const Matches& found,
                                               const EvidenceTexts& texts) {
    std::vector<ProfinetIdentityEvidence> items;
    for (const auto& pending : pendingEvidence(device, found, texts)) {
        items.push_back(pending.make());
    }
    return items;
}

} // namespace ProfinetStationMatchKeys

namespace ProfinetStationCorrelator {

namespace {

/// The parts of a text split at ":" with empty parts dropped.
std::vector<std::string_view> colonParts(std::string_view text) {
    // The parts are views into the argument, which must stay alive while they are used.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

// Works out the device's keys and looks up the localized texts on every call. For many stations
// per device, the keys and texts can be made once and passed to matches() and evidence() directly.
MatchScore score(const ProfinetDCPDevice& device, const ProfinetStation& station) {
    using namespace ProfinetStationMatchKeys;
    const DeviceKeys keys = deviceKeys(device);
    const Matches found = matches(keys, station);
    return {found.points(), evidence(keys, found, EvidenceTexts::current())};
}

bool hasSameOUI(std::string_view first, std::string_view second) {
    // Kept in named variables because the parts below point into them.
    const std::string firstLowered = text::lowercased(first);
    const std::string secondLowered = text::lowercased(second);
    const auto firstParts = colonParts(firstLowered);
    const auto secondParts = colonParts(secondLowered);
    // The size tests must precede the comparison, as begin() + 3 needs at least three parts.
    // "00:1B:1B:12:34:56" and "00:1b:1b:aa:bb:cc" agree. Unlike rangePortMACValue, this does not
    // require hexadecimal parts.
    return firstParts.size() == 6 && secondParts.size() == 6 &&
           std::equal(firstParts.begin(), firstParts.begin() + 3, secondParts.begin());
}

} // namespace ProfinetStationCorrelator

} // namespace profinet
