#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace profinet {

/// One IPv4 address; the first dotted part is the most significant byte of `rawValue`.
struct ProfinetIPv4Address {
    uint32_t rawValue = 0;

    bool operator==(const ProfinetIPv4Address&) const = default;

    /// Exactly four parts separated by "." (empty parts count), each a decimal number from 0 to
    /// 255 with an optional leading sign ("010", "+1" and "-0" fit); nothing otherwise.
    static std::optional<ProfinetIPv4Address> fromText(std::string_view text);

    /// The four bytes in decimal without leading zeros, joined by ".".
    std::string description() const;

    /// As a subnet mask: the number of its one bits when they all lie above its zero bits
    /// (0.0.0.0 gives 0); nothing for a mask that is not contiguous.
    std::optional<int> prefixLength() const;

    /// The subnet mask of a prefix length (clamped to 0...32).
    static ProfinetIPv4Address mask(int prefixLength);
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetIPv4Address> {
    std::size_t operator()(const profinet::ProfinetIPv4Address& value) const {
        return std::hash<uint32_t>{}(value.rawValue);
    }
};
