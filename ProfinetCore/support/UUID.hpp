#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace profinet {

/// A UUID as its sixteen bytes in the order of its text form (RFC 4122).
struct UUID {
    std::array<uint8_t, 16> bytes{};

    /// A fresh random (version 4) UUID.
    static UUID random();
    /// Reads "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" (either case); nothing for anything else.
    static std::optional<UUID> fromString(std::string_view text);

    /// The uppercase text form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;
    bool isNil() const;

    auto operator<=>(const UUID&) const = default;
};

} // namespace profinet

template <> struct std::hash<profinet::UUID> {
    std::size_t operator()(const profinet::UUID& uuid) const noexcept {
        uint64_t high = 0;
        uint64_t low = 0;
        for (std::size_t index = 0; index < 8; ++index) {
            high = high << 8 | uuid.bytes[index];
            low = low << 8 | uuid.bytes[index + 8];
        }
        // Version 4 UUIDs are random in both halves; the multiplier spreads the low half's bits.
        return static_cast<std::size_t>(high ^ (low * 0x9e3779b97f4a7c15ULL));
    }
};
