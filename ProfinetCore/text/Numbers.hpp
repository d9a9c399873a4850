#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace profinet::text {

/// A decimal number from 0 to `maximum` as people type it: an optional sign, then ASCII digits
/// only, leading zeros allowed ("010", "+1"); "-" fits only before zero ("-0" reads as 0).
inline std::optional<uint64_t> readUnsigned(std::string_view text, uint64_t maximum) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        const auto digit = uint64_t(character - '0');
        if (value > (maximum - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

/// readUnsigned for 0 to 255.
inline std::optional<uint8_t> readUInt8(std::string_view text) {
    const auto value = readUnsigned(text, 0xFF);
    return value ? std::optional(uint8_t(*value)) : std::nullopt;
}

/// readUnsigned for 0 to 65535.
inline std::optional<uint16_t> readUInt16(std::string_view text) {
    const auto value = readUnsigned(text, 0xFFFF);
    return value ? std::optional(uint16_t(*value)) : std::nullopt;
}

} // namespace profinet::text
