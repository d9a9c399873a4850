/*
 * Makes, reads and writes UUIDs as sixteen bytes in text order. Reading and writing agree on the
 * dash places, so text that was read comes back the same except for uppercase letters.
 */
#include "support/UUID.hpp"

#include <cstdio>
#include <random>

namespace profinet {

UUID UUID::random() {
    // Each thread seeds its own generator on first use, so concurrent calls share no state and
    // need no lock.
    static thread_local std::mt19937_64 generator(std::random_device{}());
    UUID uuid;
    for (size_t index = 0; index < uuid.bytes.size(); index += 8) {
        auto value = generator();
        for (size_t part = 0; part < 8; ++part)
            uuid.bytes[index + part] = static_cast<uint8_t>(value >> (8 * part));
    }
    // RFC 4122: version 4 (random) and the variant 10xx.
    uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    UUID uuid;
    size_t byte = 0;
    // Holds the first digit of a pair, or -1 between pairs: "E6" stores 14, then writes 14 << 4 |
    // 6 = 0xE6. The 36 characters less four dashes leave 32 digits, exactly sixteen bytes.
    int high = -1;
    for (size_t position = 0; position < text.size(); ++position) {
        char character = text[position];
        if (position == 8 || position == 13 || position == 18 || position == 23) {
            if (character != '-')
                return std::nullopt;
            continue;
        }
        int value = -1;
        if (character >= '0' && character <= '9')
            value = character - '0';
        else if (character >= 'a' && character <= 'f')
            value = character - 'a' + 10;
        else if (character >= 'A' && character <= 'F')
            value = character - 'A' + 10;
        if (value < 0)
            return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            uuid.bytes[byte++] = static_cast<uint8_t>(high << 4 | value);
            high = -1;
        }
    }
    return uuid;
}

std::string UUID::uuidString() const {
    std::string text;
    text.reserve(36);
    static constexpr char digits[] = "0123456789ABCDEF";
    for (size_t index = 0; index < bytes.size(); ++index) {
        // Dashes before these bytes land at text positions 8, 13, 18 and 23, where fromString
        // expects them.
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 0x0f];
    }
    return text;
}

bool UUID::isNil() const {
    for (auto byte : bytes)
        if (byte != 0)
            return false;
    return true;
}

} // namespace profinet
