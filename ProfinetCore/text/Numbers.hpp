#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace profinet::text {

/// A decimal number from 0 to 255 as people type it: an optional sign, then ASCII digits only,
/// leading zeros allowed ("010", "+1"); "-" fits only before zero ("-0" reads as 0).
inline std::optional<uint8_t> readUInt8(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + unsigned(character - '0');
        if (value > 255) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return uint8_t(value);
}

} // namespace profinet::text
