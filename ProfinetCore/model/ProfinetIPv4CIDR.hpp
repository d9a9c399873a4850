#pragma once

#include "json/Json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// One IPv4 subnet: the network address (first octet most significant, host bits cleared when
/// read from text) and the prefix length.
struct ProfinetIPv4CIDR {
    uint32_t networkAddress = 0;
    uint8_t prefixLength = 0;

    bool operator==(const ProfinetIPv4CIDR&) const = default;

    /// Reads "a.b.c.d/n" (blanks around the whole text allowed); nothing for anything else.
    static std::optional<ProfinetIPv4CIDR> fromText(std::string_view text);

    /// Hosts the subnet contributes: 2^(32-n) - 2 up to /30, 2 for /31, 1 for /32.
    /// A prefix above 32 (which neither text nor JSON yields) counts as /32.
    int64_t usableHostCount() const;

    /// At most `limit` host addresses, ascending; network and broadcast left out up to /30.
    std::vector<uint32_t> hostAddresses(int64_t limit) const;

    /// The same addresses as dotted quads.
    std::vector<std::string> hosts(int64_t limit) const;

    /// "192.168.1.0/24".
    std::string description() const;
};

/// Dotted-quad text of an address whose most significant byte is the first octet.
std::string dottedQuad(uint32_t address);

namespace json {
template <> struct Codec<ProfinetIPv4CIDR> {
    static Value encode(const ProfinetIPv4CIDR& value, const Style& style) {
        return ObjectWriter(style)
            .field("networkAddress", value.networkAddress)
            .field("prefixLength", value.prefixLength)
            .take();
    }
    /// Refuses a prefix above 32 and a network address with host bits set: such a value never
    /// comes from text, and counting or enumerating its hosts would guess at what was meant.
    static Decoded<ProfinetIPv4CIDR> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetIPv4CIDR> {
    std::size_t operator()(const profinet::ProfinetIPv4CIDR& value) const {
        return std::hash<uint64_t>{}((uint64_t(value.networkAddress) << 8) | value.prefixLength);
    }
};
