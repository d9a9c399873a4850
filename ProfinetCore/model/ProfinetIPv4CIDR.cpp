/*
 * Parses, counts, lists and prints IPv4 subnets and checks those read from JSON. Text and JSON
 * meet the same rule, host bits zero and prefix at most 32, in different ways: text has its host
 * bits cleared, whereas JSON with host bits set is rejected. Listing starts from the count, which
 * decides whether the first and last address are left out, and both string forms go through
 * dottedQuad.
 */
#include "model/ProfinetIPv4CIDR.hpp"

#include "text/Numbers.hpp"
#include "text/Text.hpp"

#include <algorithm>

namespace profinet {

namespace {

// Keeps empty parts, so "1..2" gives three and callers can rely on the count. The parts are views
// into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}


// One bits where the host part lies: /24 gives 0xFF. Prefixes from 32 up are handled apart because
// a shift by 32 or more is undefined.
uint32_t hostMask(uint8_t prefixLength) {
    return prefixLength >= 32 ? 0 : (prefixLength == 0 ? 0xFFFFFFFFU : (0xFFFFFFFFU >> prefixLength));
}

} // namespace

std::optional<ProfinetIPv4CIDR> ProfinetIPv4CIDR::fromText(std::string_view text) {
    const std::string trimmedText = text::trimmed(text);
    const auto parts = split(trimmedText, '/');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const auto octets = split(parts[0], '.');
    if (octets.size() != 4) {
        return std::nullopt;
    }
    uint32_t address = 0;
    for (const auto octet : octets) {
        // Digits only here: no sign in front of an octet.
        if (octet.empty() || !std::all_of(octet.begin(), octet.end(),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const auto value = text::readUInt8(octet);
        if (!value) {
            return std::nullopt;
        }
        address = (address << 8) | *value;
    }
    const auto prefix = text::readUInt8(parts[1]);
    if (!prefix || *prefix > 32) {
        return std::nullopt;
    }
    return ProfinetIPv4CIDR{address & ~hostMask(*prefix), *prefix};
}

int64_t ProfinetIPv4CIDR::usableHostCount() const {
    if (prefixLength >= 32) {
        return 1;
    }
    if (prefixLength == 31) {
        return 2;
    }
    // Computed in 64 bits since /0 yields 2^32 - 2; /24 yields 254 and /30 yields 2.
    return (int64_t(1) << (32 - prefixLength)) - 2;
}

std::vector<uint32_t> ProfinetIPv4CIDR::hostAddresses(int64_t limit) const {
    std::vector<uint32_t> addresses;
    if (limit <= 0) {
        return addresses;
    }
    const int64_t count = std::min(limit, usableHostCount());
    // Up to /30 the first address is the network itself and is skipped; /31 and /32 start on it.
    // The 64-bit type keeps the sum from wrapping to 0.0.0.0.
    const uint64_t first = uint64_t(networkAddress) + (prefixLength <= 30 ? 1 : 0);
    // Caps the memory reserved up front at 1,048,576 entries; a longer list still grows past it.
    addresses.reserve(std::size_t(std::min<int64_t>(count, 1 << 20)));
    for (int64_t index = 0; index < count && first + uint64_t(index) <= 0xFFFFFFFFULL; ++index) {
        addresses.push_back(uint32_t(first + uint64_t(index)));
    }
    return addresses;
}

std::vector<std::string> ProfinetIPv4CIDR::hosts(int64_t limit) const {
    std::vector<std::string> texts;
    for (const uint32_t address : hostAddresses(limit)) {
        texts.push_back(dottedQuad(address));
    }
    return texts;
}

std::string ProfinetIPv4CIDR::description() const {
    return dottedQuad(networkAddress) + "/" + std::to_string(prefixLength);
}

namespace json {

Decoded<ProfinetIPv4CIDR> Codec<ProfinetIPv4CIDR>::decode(const Value& value, const Style& style) {
    ProfinetIPv4CIDR subnet;
    ObjectReader reader(value, style);
    reader.required("networkAddress", subnet.networkAddress)
        .required("prefixLength", subnet.prefixLength);
    // The prefix is checked first, as the host bits mean something only for a prefix within range.
    if (subnet.prefixLength > 32) {
        reader.reject("prefixLength", "prefix length " + std::to_string(subnet.prefixLength) +
                                          " is above 32");
    } else if ((subnet.networkAddress & hostMask(subnet.prefixLength)) != 0) {
        reader.reject("networkAddress",
                      dottedQuad(subnet.networkAddress) + " has host bits set for prefix length " +
                          std::to_string(subnet.prefixLength));
    }
    return reader.finish(std::move(subnet));
}

} // namespace json

std::string dottedQuad(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace profinet
