// Address texts and byte texts shared by the DCP, LLDP and ARP codecs.
#include "codec/ProfinetDCPParser.hpp"

#include "text/Text.hpp"

#include <array>
#include <string>

namespace profinet::ProfinetDCPParser {

namespace {

// Indexed by a four-bit value. The lowercase letters matter: the ARP code compares macText results
// with a lowercase broadcast address.
constexpr std::array<char, 16> hexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

std::optional<unsigned> digitValue(char character, unsigned base) {
    // Starting at the base itself makes a character that matches no range fail the final
    // comparison. The same comparison turns away 'a' (10) in base 10 but lets it through in base
    // 16.
    unsigned value = base;
    if (character >= '0' && character <= '9') {
        value = unsigned(character - '0');
    } else if (character >= 'a' && character <= 'f') {
        value = unsigned(character - 'a' + 10);
    } else if (character >= 'A' && character <= 'F') {
        value = unsigned(character - 'A' + 10);
    }
    return value < base ? std::optional<unsigned>(value) : std::nullopt;
}

/// A byte value written in `base`: digits only (no sign, no white space), leading zeros allowed.
std::optional<uint8_t> byteValue(std::string_view piece, unsigned base) {
    // An empty piece would come out as 0, so the caller must not pass one.
    unsigned value = 0;
    for (const char character : piece) {
        const auto digit = digitValue(character, base);
        if (!digit) {
            return std::nullopt;
        }
        value = value * base + *digit;
        // Checking after each digit keeps the value at 255 or less before the next multiplication,
        // so a long piece cannot overflow it. "256" reaches 25, then 256, and is refused; "007"
        // gives 7.
        if (value > 0xFF) {
            return std::nullopt;
        }
    }
    return static_cast<uint8_t>(value);
}

std::optional<std::vector<uint8_t>> byteValues(std::string_view text, char separator,
                                               std::size_t count, unsigned base) {
    const auto pieces = profinet::text::nonEmptyPieces(text, separator);
    // Empty pieces are not counted, so "1..2.3.4" has four values and passes, while "1.2.3" has
    // three and fails.
    if (pieces.size() != count) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(count);
    for (const auto piece : pieces) {
        const auto value = byteValue(piece, base);
        if (!value) {
            return std::nullopt;
        }
        bytes.push_back(*value);
    }
    return bytes;
}

} // namespace

std::optional<std::vector<uint8_t>> macBytes(std::string_view text) {
    return byteValues(text, ':', 6, 16);
}

std::optional<std::vector<uint8_t>> ipv4Bytes(std::string_view text, bool allowZero) {
    auto bytes = byteValues(text, '.', 4, 10);
    if (bytes && !allowZero && *bytes == std::vector<uint8_t>(4, 0)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> ipv4Text(std::span<const uint8_t> bytes) {
    // The count is tested first because the four indexes depend on it. The OR is 0 only when all
    // four bytes are 0.
    if (bytes.size() != 4 || (bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0) {
        return std::nullopt;
    }
    // Digit by digit into the string's own short buffer (at most 15 characters): the parsers make
    // this text for nearly every frame.
    std::string text;
    text.reserve(15);
    for (std::size_t index = 0; index < 4; ++index) {
        if (index > 0) {
            text += '.';
        }
        const unsigned value = bytes[index];
        if (value >= 100) {
            text += static_cast<char>('0' + value / 100);
        }
        // Tests the whole value, not the tens digit, so an inner zero is kept: 105 writes '1',
        // '0', '5', while 7 writes only '7'.
        if (value >= 10) {
            text += static_cast<char>('0' + value / 10 % 10);
        }
        text += static_cast<char>('0' + value % 10);
    }
    return text;
}

std::vector<std::string> hexByteStrings(std::span<const uint8_t> bytes) {
    std::vector<std::string> texts;
    texts.reserve(bytes.size());
    for (const uint8_t byte : bytes) {
        // The high half of the byte comes first: 0xAF gives "af".
        texts.push_back({hexDigits[byte >> 4], hexDigits[byte & 0x0F]});
    }
    return texts;
}

// Each byte takes two digits and a separator, except the last, so six bytes need 17 characters.
// The string starts as all ':' and the loop overwrites positions 3n and 3n + 1, leaving the
// separators at 3n + 2. Empty input is handled apart because 0 * 3 - 1 would wrap to a huge size.
std::string macText(std::span<const uint8_t> bytes) {
    // Filled in place: the parsers make this text for every frame.
    std::string text(bytes.empty() ? 0 : bytes.size() * 3 - 1, ':');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        text[index * 3] = hexDigits[bytes[index] >> 4];
        text[index * 3 + 1] = hexDigits[bytes[index] & 0x0F];
    }
    return text;
}

} // namespace profinet::ProfinetDCPParser
