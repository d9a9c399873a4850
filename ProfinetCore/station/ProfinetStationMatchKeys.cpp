/*
 * Turns the attributes of a device and a station into comparable keys and decides which match
 * criteria hold between them. A device is reduced once to DeviceKeys, with its texts already
 * normalized; matches() then reads the station's fields as they stand and compares them in place,
 * and Matches::points() adds up the result. The text helpers take a byte-wise path for ASCII and
 * go through the text library otherwise. Comparison, hashing and key building have to agree on
 * what normalized means, so a change to one path must be carried to the others.
 */
#include "station/ProfinetStationMatchKeys.hpp"

#include "station/ProfinetMACAddress.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <cstring>

namespace profinet::ProfinetStationMatchKeys {

namespace {

// The cast matters where char is signed, as a byte such as 0xC3 would then be negative and pass
// the test. An empty text counts as ASCII.
bool isASCII(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// For ASCII text the white space and line breaks are exactly these.
bool isASCIIWhitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns a view into the caller's text, so that text must outlive the result. A text of white
// space alone gives an empty view.
std::string_view trimmedASCII(std::string_view text) {
    while (!text.empty() && isASCIIWhitespace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isASCIIWhitespace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The caller must have checked that c is a hexadecimal digit. Digits sort below letters, so 'B'
// becomes 'b' and gives 11, while '7' gives 7.
std::uint64_t hexValue(char c) {
    c = lowerASCII(c);
    return c <= '9' ? std::uint64_t(c - '0') : std::uint64_t(c - 'a' + 10);
}

/// Split at ":" dropping empty parts: six parts, the first three hexadecimal pairs (ASCII
/// letters of either case).
bool hasHexadecimalOUIParts(std::string_view text) {
    std::size_t parts = 0;
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further ":" find returns npos, which min clamps to the text's end. The last
        // part is then still examined, and start becomes size + 1, which ends the loop.
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (end > start) {
            const std::string_view part = text.substr(start, end - start);
            if (parts < 3 && (part.size() != 2 || !isLowerHexDigit(lowerASCII(part[0])) ||
                              !isLowerHexDigit(lowerASCII(part[1])))) {
                return false;
            }
            ++parts;
        }
        start = end + 1;
    }
    return parts == 6;
}

// Blank text becomes nothing, so two records with blank fields do not count as equal.
std::optional<std::string> normalizedNonEmpty(const std::optional<std::string>& text) {
    if (!text || normalizesToEmpty(*text)) {
        return std::nullopt;
    }
    return normalized(*text);
}

ProductKey makeProductKey(const std::optional<std::string>& orderNumber,
                          const std::optional<std::string>& deviceType,
                          std::optional<uint16_t> vendorID, std::optional<uint16_t> deviceID) {
    ProductKey key{normalizedNonEmpty(orderNumber), normalizedNonEmpty(deviceType), {}};
    if (vendorID && deviceID) {
        // Widened before the shift, since a uint16_t would be promoted to a signed int. Vendor
        // 0x002A with device 0x0101 gives 0x002A0101.
        key.vendorDevice = std::uint32_t(*vendorID) << 16 | *deviceID;
    }
    return key;
}

bool matchesText(const std::optional<std::string>& raw, const std::optional<std::string>& value) {
    return raw && value && normalizesTo(*raw, *value);
}

} // namespace

std::string normalized(std::string_view text) {
    if (isASCII(text)) {
        std::string result(trimmedASCII(text));
        std::ranges::transform(result, result.begin(), lowerASCII);
        return result;
    }
    return text::lowercased(text::trimmed(text));
}

// The value must be normalized already, since lowerASCII is applied to raw alone: " PLC-1 "
// matches "plc-1" but not "PLC-1".
bool normalizesTo(std::string_view raw, std::string_view value) {
    if (isASCII(raw)) {
        const std::string_view trimmed = trimmedASCII(raw);
        return trimmed.size() == value.size() && std::ranges::equal(trimmed, value, {}, lowerASCII);
    }
    return normalized(raw) == value;
}

// The incoming hash is the seed, so calls can be chained over several fields. Whole words are
// mixed first, then a zero-padded tail, then the length.
std::uint64_t hashText(std::uint64_t hash, std::string_view text, bool asciiLowercased) {
    constexpr std::uint64_t lowBits = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    const auto mix = [&](std::uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
    };
    const auto lowered = [&](std::uint64_t word) {
        if (asciiLowercased) {
            // Per byte: 0x20 added where the byte is 'A'...'Z' (bytes from 0x80 on untouched,
            // and no byte carries into the next).
            const std::uint64_t aboveA = (word & ~highBits) + lowBits * (0x80 - 'A');
            const std::uint64_t aboveZ = (word & ~highBits) + lowBits * (0x80 - 'Z' - 1);
            // A byte's top bit is set in aboveA from 'A' on and in aboveZ from 'Z' + 1 on; shifted
            // right by two, 0x80 becomes the case bit 0x20. For 'M' (0x4D) the sums are 0x8C and
            // 0x72, so 0x20 is set and gives 'm' (0x6D).
            word |= (aboveA & ~aboveZ & ~word & highBits) >> 2;
        }
        return word;
    };
    std::size_t offset = 0;
    for (; offset + 8 <= text.size(); offset += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + offset, 8);
        mix(lowered(word));
    }
    if (offset < text.size()) {
        std::uint64_t word = 0;
        // Runs backwards so that the first remaining character lands in the lowest byte: "ab"
        // gives 0x6261.
        for (std::size_t index = text.size(); index-- > offset;) {
            word = word << 8 | static_cast<unsigned char>(text[index]);
        }
        mix(lowered(word));
    }
    // The length separates texts whose padded tails are equal, such as "ab" and "ab" followed by a
    // zero byte.
    mix(text.size());
    return hash;
}

// Gives the same hash as hashText over normalized(raw), so a raw text can be looked up among
// hashes made from normalized keys.
std::uint64_t hashNormalized(std::uint64_t hash, std::string_view raw) {
    if (isASCII(raw)) {
        return hashText(hash, trimmedASCII(raw), true);
    }
    return hashText(hash, normalized(raw));
}

// Letter case is kept here, so "AB" and "ab" are fed in as different words, unlike in
// hashNormalized.
std::uint64_t hashTrimmed(std::uint64_t hash, std::string_view raw) {
    if (isASCII(raw)) {
        return hashText(hash, trimmedASCII(raw));
    }
    return hashText(hash, text::trimmed(raw));
}

bool normalizesToEmpty(std::string_view raw) {
    return isASCII(raw) ? trimmedASCII(raw).empty() : text::isBlank(raw);
}

// Six pairs and five colons make 17 characters, with the colons where index % 3 is 2.
// "00:1B:1B:12:34:56" gives 0x001B1B123456. Nothing is trimmed, so a surrounding space makes the
// text fail.
std::optional<std::uint64_t> canonicalMACValue(std::string_view macAddress) {
    if (macAddress.size() != 17) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < macAddress.size(); ++index) {
        const char c = macAddress[index];
        if (index % 3 == 2) {
            if (c != ':') {
                return std::nullopt;
            }
        } else if (!isLowerHexDigit(lowerASCII(c))) {
            return std::nullopt;
        } else {
            value = value << 4 | hexValue(c);
        }
    }
    return value;
}

std::optional<std::uint64_t> rangePortMACValue(std::string_view macAddress) {
    if (!isASCII(macAddress)) {
        // Rare enough to take the long way: the OUI test on the lower-cased text, then the
        // full normalization.
        if (!hasHexadecimalOUIParts(text::lowercased(macAddress))) {
            return std::nullopt;
        }
        const auto canonical = ProfinetMACAddress::normalized(macAddress);
        return canonical ? canonicalMACValue(*canonical) : std::nullopt;
    }
    if (const auto canonical = canonicalMACValue(macAddress)) {
        return canonical; // the form every record writes
    }
    // Reached by ASCII texts in a looser form. "00-1b-1b-12-34-56" is a single part at ":" and
    // fails here, while "00:1b:1b:12:34:56" with a trailing space passes and is trimmed below.
    if (!hasHexadecimalOUIParts(macAddress)) {
        return std::nullopt;
    }
    // The canonical value: twelve hexadecimal digits once the separators are dropped.
    std::uint64_t value = 0;
    int digits = 0;
    for (const char c : trimmedASCII(macAddress)) {
        if (c == ':' || c == '-' || c == '.') {
            continue;
        }
        // Stopping at the thirteenth digit keeps the value within 48 bits.
        if (!isLowerHexDigit(lowerASCII(c)) || ++digits > 12) {
            return std::nullopt;
        }
        value = value << 4 | hexValue(c);
    }
    // Six parts do not guarantee twelve digits: "00:1b:1b:1:2:3" has nine and is refused.
    if (digits != 12) {
        return std::nullopt;
    }
    return value;
}

bool isWithinCandidateWindow(std::uint64_t deviceMAC, std::uint64_t portMAC) {
    // Subtracts the smaller from the larger, as an unsigned difference would otherwise wrap to a
    // huge number.
    const auto distance = deviceMAC > portMAC ? deviceMAC - portMAC : portMAC - deviceMAC;
    // Closeness alone is not enough: 0x001B1BFFFFFF and 0x001B1C000000 are one apart but differ in
    // their top 24 bits.
    return deviceMAC >> 24 == portMAC >> 24 &&
           distance <= std::uint64_t(ProfinetMACAddress::defaultCandidateWindow);
}

ProductKey productKey(const ProfinetStation& station) {
    return makeProductKey(station.orderNumber, station.deviceType, station.vendorID,
                          station.deviceID);
}

DeviceKeys deviceKeys(const ProfinetDCPDevice& device) {
    return deviceKeys(device, device.profinetStationName());
}

DeviceKeys deviceKeys(const ProfinetDCPDevice& device,
                      const std::optional<std::string>& stationName) {
    DeviceKeys keys;
    // The fallback depends on whether the LLDP address is present, not on what it contains.
    if (const auto& address =
            device.lldpManagementAddress ? device.lldpManagementAddress : device.ipAddress) {
        keys.managementAddress = normalized(*address);
    }
    keys.stationName = normalizedNonEmpty(stationName);
    keys.serialNumber = normalizedNonEmpty(device.serialNumber);
    keys.product =
        makeProductKey(device.orderNumber, device.deviceType, device.vendorID, device.deviceID);
    // A device MAC that is not in canonical form leaves this empty, which switches the MAC-range
    // criterion off for the device.
    keys.macValue = canonicalMACValue(device.macAddress);
    return keys;
}

// Both keys must be normalized, as plain equality is used. The presence tests are needed because
// two empty optionals compare equal. A shared order number and vendor/device pair give 25 + 20 =
// 45.
int productPoints(const ProductKey& device, const ProductKey& station) {
    int total = 0;
    if (device.orderNumber && device.orderNumber == station.orderNumber) {
        total += orderNumberPoints;
    }
    if (device.deviceType && device.deviceType == station.deviceType) {
        total += deviceTypePoints;
    }
    if (device.vendorDevice && device.vendorDevice == station.vendorDevice) {
        total += vendorDevicePoints;
    }
    return total;
}

// Criteria add up independently; all seven together give 240.
int Matches::points() const {
    return (managementAddress ? managementAddressPoints : 0) +
           (stationName ? stationNamePoints : 0) + (serialNumber ? serialNumberPoints : 0) +
           (orderNumber ? orderNumberPoints : 0) + (deviceType ? deviceTypePoints : 0) +
           (vendorDevice ? vendorDevicePoints : 0) + (macRange ? macRangePoints : 0);
}

// Station texts stay raw and are normalized during the comparison. A criterion is a yes or no, so
// an address found on three ports earns its points once.
Matches matches(const DeviceKeys& device, const ProfinetStation& station) {
    Matches result;
    if (const auto& address = device.managementAddress) {
        const auto same = [&](const std::optional<std::string>& raw) {
            return matchesText(raw, address);
        };
        result.managementAddress =
            std::ranges::any_of(station.ports,
                                [&](const auto& p) { return same(p.managementAddress); }) ||
            std::ranges::any_of(station.observations,
                                [&](const auto& o) { return same(o.ipAddress); }) ||
            (station.interfaceIdentity && same(station.interfaceIdentity->ipAddress));
    }
    if (const auto& name = device.stationName) {
        const auto same = [&](const std::optional<std::string>& raw) {
            return matchesText(raw, name);
        };
        result.stationName =
            std::ranges::any_of(station.observations,
                                [&](const auto& o) { return same(o.stationName); }) ||
            std::ranges::any_of(station.ports, [&](const auto& p) { return same(p.systemName); }) ||
            (station.interfaceIdentity && same(station.interfaceIdentity->stationName));
    }
    result.serialNumber = matchesText(station.serialNumber, device.serialNumber);
    result.orderNumber = matchesText(station.orderNumber, device.product.orderNumber);
    result.deviceType = matchesText(station.deviceType, device.product.deviceType);
    // The pair must be packed exactly as in makeProductKey, or equal IDs would stop matching.
    result.vendorDevice = device.product.vendorDevice && station.vendorID && station.deviceID &&
                          *device.product.vendorDevice ==
                              (std::uint32_t(*station.vendorID) << 16 | *station.deviceID);
    if (device.macValue) {
        // One port near the device's MAC is enough; ports whose address yields no value are passed
        // over.
        result.macRange = std::ranges::any_of(station.ports, [&](const ProfinetPort& port) {
            const auto value = rangePortMACValue(port.macAddress);
            return value && isWithinCandidateWindow(*device.macValue, *value);
        });
    }
    return result;
}

} // namespace profinet::ProfinetStationMatchKeys
