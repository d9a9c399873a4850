/*
 * Brings MAC address texts into one canonical form and derives neighbouring addresses from it. The
 * other operations normalise their input first and then rely on the fixed layout of lower-case
 * digit pairs joined by colons. Arithmetic is done on the address as a 48-bit number, which is
 * turned back into text at the end.
 */
#include "station/ProfinetMACAddress.hpp"

#include "text/Text.hpp"

#include <algorithm>
#include <array>

namespace profinet::ProfinetMACAddress {

namespace {

constexpr std::uint64_t largestAddress = (std::uint64_t(1) << 48) - 1;
// Enough for a whole PROFINET device (interface plus many ports) without flooding the probe plan.
constexpr std::int64_t largestWindow = 256;

bool isHexadecimalDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

// Expects a hexadecimal digit; any other character would fall through to the last line and give a
// meaningless number.
std::uint64_t hexadecimalValue(char character) {
    if (character >= '0' && character <= '9') {
        return std::uint64_t(character - '0');
    }
    if (character >= 'a' && character <= 'f') {
        return std::uint64_t(character - 'a' + 10);
    }
    return std::uint64_t(character - 'A' + 10);
}

std::string canonicalText(std::uint64_t address) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string text;
    // Twelve digits plus five colons.
    text.reserve(17);
    for (int byteIndex = 5; byteIndex >= 0; --byteIndex) {
        const auto byte = (address >> (8 * byteIndex)) & 0xFF;
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
        if (byteIndex > 0) {
            text += ':';
        }
    }
    return text;
}

} // namespace

std::optional<std::string> normalized(std::string_view text) {
    std::string digits;
    for (const char character : text::trimmed(text)) {
        if (character == ':' || character == '-' || character == '.') {
            continue;
        }
        // Separators are skipped wherever they stand, so "0011.2233.4455" and "00-11-22-33-44-55"
        // read alike. A thirteenth digit ends the reading at once.
        if (!isHexadecimalDigit(character) || digits.size() == 12) {
            return std::nullopt;
        }
        digits += character;
    }
    if (digits.size() != 12) {
        return std::nullopt;
    }
    std::uint64_t address = 0;
    for (const char digit : digits) {
        address = (address << 4) | hexadecimalValue(digit);
    }
    return canonicalText(address);
}

bool isGroupAddress(std::string_view text) {
    const auto canonical = normalized(text);
    // Index 1 is the low digit of the first byte, whose lowest bit marks group addresses:
    // "01:00:5e:00:00:01" has the digit 1 there and counts as one. Text that is no MAC address
    // gives false.
    return canonical && (hexadecimalValue((*canonical)[1]) & 0x1) != 0;
}

std::vector<std::string> candidateAddresses(std::string_view around, std::int64_t window) {
    const auto canonical = normalized(around);
    if (!canonical) {
        return {};
    }
    std::uint64_t center = 0;
    for (const char character : *canonical) {
        if (character != ':') {
            center = (center << 4) | hexadecimalValue(character);
        }
    }
    // A negative window becomes 0, which leaves just the centre address. The limit also bounds the
    // list at 513 entries.
    const std::int64_t clamped = std::clamp<std::int64_t>(window, 0, largestWindow);
    // Signed, so that an offset below address zero shows up as a negative number instead of
    // wrapping round.
    const auto signedCenter = static_cast<std::int64_t>(center);
    std::vector<std::string> candidates;
    candidates.reserve(static_cast<std::size_t>(2 * clamped + 1));
    for (std::int64_t offset = -clamped; offset <= clamped; ++offset) {
        const std::int64_t address = signedCenter + offset;
        // Addresses beyond either end are dropped, not wrapped. Around 00:00:00:00:00:02 a window
        // of 5 skips offsets -5 to -3 and returns eight addresses, ending in 00 to 07, in
        // ascending order.
        if (address < 0 || static_cast<std::uint64_t>(address) > largestAddress) {
            continue;
        }
        candidates.push_back(canonicalText(static_cast<std::uint64_t>(address)));
    }
    return candidates;
}

} // namespace profinet::ProfinetMACAddress
