#pragma once

#include <array>
#include <compare>
#include <cstdint>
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
