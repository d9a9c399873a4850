/*
 * Sorts discovered devices into classes by how strongly they point to Siemens or PROFINET, and
 * orders them for a list. The class comes from the vendor ID, identifying texts, MAC prefix and
 * discovery sources, tested in that order. It then becomes the first part of a sort key, followed
 * by the numeric IPv4 address, the normalised display name and the MAC. Sorting a whole list
 * builds each key once and sorts indices, while comparing two single devices builds both keys on
 * the spot.
 */
#include "model/ProfinetDCPDeviceClassification.hpp"

#include "model/ProfinetDCPDevicePresentation.hpp"
#include "text/L10n.hpp"
#include "text/Numbers.hpp"
#include "text/Text.hpp"
#include "vendor/ProfinetVendorDirectory.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace profinet {

namespace {

// PROFINET vendor ID of Siemens AG.
constexpr std::uint16_t siemensVendorID = 0x002A;

// Names and types of Siemens products; "s7 " ends in a blank so that "S7 1200" matches but
// unrelated words starting with "s7" do not.
constexpr std::array<std::string_view, 6> siemensKeywords{"siemens", "simatic", "sinamics",
                                                          "siplus",  "s7-",     "s7 "};

// Canonically equivalent texts get the same bytes, so plain byte comparison orders by Unicode
// scalar values and treats precomposed and decomposed letters alike.
std::string normalFormC(std::string text) {
    // Pure ASCII is already in normal form C, so the common case skips ICU. The cast matters where
    // char is signed: a byte from 0x80 up would be negative there and pass as ASCII.
    if (std::all_of(text.begin(), text.end(),
                    [](char character) { return static_cast<unsigned char>(character) < 0x80; })) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot supply its normaliser the text is used as it is, so sorting still works but
    // composed and decomposed letters may then be ordered apart.
    if (U_FAILURE(status)) {
        return text;
    }
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    const icu::UnicodeString normalized = normalizer->normalize(unicode, status);
    if (U_FAILURE(status)) {
        return text;
    }
    std::string result;
    normalized.toUTF8String(result);
    return result;
}


} // namespace

std::string_view toString(ProfinetDCPDeviceClassification classification) {
    switch (classification) {
    case ProfinetDCPDeviceClassification::siemensConfirmed:
        return "siemensConfirmed";
    case ProfinetDCPDeviceClassification::siemensMACVendor:
        return "siemensMACVendor";
    case ProfinetDCPDeviceClassification::profinetDevice:
        return "profinetDevice";
    case ProfinetDCPDeviceClassification::lldpDevice:
        return "lldpDevice";
    case ProfinetDCPDeviceClassification::layer2Participant:
        return "layer2Participant";
    }
    return "layer2Participant";
}

std::string title(ProfinetDCPDeviceClassification classification) {
    switch (classification) {
    case ProfinetDCPDeviceClassification::siemensConfirmed:
        return L10n::string("Siemens confirmed");
    case ProfinetDCPDeviceClassification::siemensMACVendor:
        return L10n::string("Siemens MAC vendor");
    case ProfinetDCPDeviceClassification::profinetDevice:
        return L10n::string("PROFINET device");
    case ProfinetDCPDeviceClassification::lldpDevice:
        return L10n::string("LLDP device");
    case ProfinetDCPDeviceClassification::layer2Participant:
        return L10n::string("Layer 2 participant");
    }
    return {};
}

std::string_view systemImage(ProfinetDCPDeviceClassification classification) {
    switch (classification) {
    case ProfinetDCPDeviceClassification::siemensConfirmed:
        return "verified";
    case ProfinetDCPDeviceClassification::siemensMACVendor:
        return "domain";
    case ProfinetDCPDeviceClassification::profinetDevice:
        return "lan";
    case ProfinetDCPDeviceClassification::lldpDevice:
        return "hub";
    case ProfinetDCPDeviceClassification::layer2Participant:
        return "settings_input_antenna";
    }
    return "lan";
}

// The rank is the enumerator's numeric value and lower ranks sort first, so the declaration order
// of the classes is also their order in the list.
int sortRank(ProfinetDCPDeviceClassification classification) {
    return static_cast<int>(classification);
}

std::strong_ordering
ProfinetDCPDeviceSortKey::operator<=>(const ProfinetDCPDeviceSortKey& other) const {
    if (const auto order = classRank <=> other.classRank; order != 0) {
        return order;
    }
    // A device with a readable address comes before every device without one.
    if (ipSortValue.has_value() != other.ipSortValue.has_value()) {
        return ipSortValue.has_value() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Here both devices have an address or both lack one, so testing one side is enough before
    // reading the two values.
    if (ipSortValue) {
        if (const auto order = *ipSortValue <=> *other.ipSortValue; order != 0) {
            return order;
        }
    }
    if (const auto order = displayName <=> other.displayName; order != 0) {
        return order;
    }
    // The adapter name is not part of the key, so one device seen with the same data on two
    // adapters compares equal here.
    return macAddress <=> other.macAddress;
}

// Returns the whole lowercased text that matched, not the keyword: with deviceName "PLC" and
// deviceType "SIMATIC S7-1200" the result is "simatic s7-1200". The candidates are lowercased
// because the keywords are lower case and find compares exact bytes.
std::optional<std::string> siemensIdentityText(const ProfinetDCPDevice& device) {
    // The braced list is built before the first pass, so vendorDeviceText runs even when the
    // device name already matches.
    for (const auto& candidate : {device.deviceName, device.deviceType, vendorDeviceText(device)}) {
        if (!candidate) {
            continue;
        }
        std::string lowercased = text::localizedLowercased(*candidate);
        for (const auto keyword : siemensKeywords) {
            if (lowercased.find(keyword) != std::string::npos) {
                return lowercased;
            }
        }
    }
    return std::nullopt;
}

// The first matching test wins, so their order is part of the result. A device with a Siemens MAC
// that also answered DCP Identify is siemensMACVendor, not profinetDevice, unless its vendor ID or
// texts already confirm it. An absent vendor ID simply compares unequal.
ProfinetDCPDeviceClassification classification(const ProfinetDCPDevice& device) {
    if (device.vendorID == siemensVendorID || siemensIdentityText(device)) {
        return ProfinetDCPDeviceClassification::siemensConfirmed;
    }
    if (ProfinetVendorDirectory::isSiemensOUI(device.macAddress)) {
        return ProfinetDCPDeviceClassification::siemensMACVendor;
    }
    if (device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify)) {
        return ProfinetDCPDeviceClassification::profinetDevice;
    }
    if (device.hasSource(ProfinetDCPDiscoverySource::lldp)) {
        return ProfinetDCPDeviceClassification::lldpDevice;
    }
    return ProfinetDCPDeviceClassification::layer2Participant;
}

std::optional<std::uint32_t> ipSortValue(const std::optional<std::string>& ipAddress) {
    if (!ipAddress) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t start = 0;
    const std::string_view address = *ipAddress;
    while (start <= address.size()) {
        std::size_t end = address.find('.', start);
        if (end == std::string_view::npos) {
            end = address.size();
        }
        if (end > start) {
            const auto part = text::readUInt8(address.substr(start, end - start));
            // Counting before the shift rejects a fifth part before it can push the first one out
            // of the 32 bits.
            if (!part || ++parts > 4) {
                return std::nullopt;
            }
            value = (value << 8) | *part;
        }
        // After the last part end equals the text's length, so start goes one past it and the loop
        // stops.
        start = end + 1;
    }
    if (parts != 4) {
        return std::nullopt;
    }
    return value;
}

// The name is lowercased first and normalised last, so that the stored bytes are in normal form
// when compared. The MAC keeps its letter case.
ProfinetDCPDeviceSortKey discoverySortKey(const ProfinetDCPDevice& device) {
    return {
        .classRank = sortRank(classification(device)),
        .ipSortValue = ipSortValue(device.ipAddress),
        .displayName = normalFormC(text::localizedLowercased(device.displayName())),
        .macAddress = normalFormC(device.macAddress),
    };
}

// Compares the raw fields without building keys, so false does not prove that the keys differ:
// names that differ only in letter case can give equal keys. When a key starts to read another
// field, add that field here too.
bool haveSameSortKeyFields(const ProfinetDCPDevice& first, const ProfinetDCPDevice& second) {
    // classification: vendor and device ID, the names and type, the MAC, the sources;
    // displayName: the three names, the type, the IPv4 address and the MAC.
    return first.macAddress == second.macAddress && first.ipAddress == second.ipAddress &&
           first.dcpDeviceName == second.dcpDeviceName && first.deviceName == second.deviceName &&
           first.lldpSystemName == second.lldpSystemName && first.deviceType == second.deviceType &&
           first.vendorID == second.vendorID && first.deviceID == second.deviceID &&
           first.discoverySources == second.discoverySources;
}

bool sortsBefore(const ProfinetDCPDevice& first, const ProfinetDCPDevice& second) {
    return discoverySortKey(first) < discoverySortKey(second);
}

// Building a key classifies the device and normalises text, so each is built once here rather than
// twice per comparison as sortsBefore does.
void sortDevices(std::vector<ProfinetDCPDevice>& devices) {
    std::vector<ProfinetDCPDeviceSortKey> keys;
    keys.reserve(devices.size());
    for (const auto& device : devices) {
        keys.push_back(discoverySortKey(device));
    }
    std::vector<std::size_t> order(devices.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Only indices move, so keys[i] keeps belonging to devices[i] during the sort. Keys C, A, B
    // give the order 1, 2, 0. The stable sort leaves devices with equal keys in their incoming
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return keys[left] < keys[right]; });
    std::vector<ProfinetDCPDevice> sorted;
    sorted.reserve(devices.size());
    for (const std::size_t index : order) {
        // Each index occurs exactly once in order, so no device is moved from twice; the emptied
        // originals are replaced as a whole below.
        sorted.push_back(std::move(devices[index]));
    }
    devices = std::move(sorted);
}

} // namespace profinet
