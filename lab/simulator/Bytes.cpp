/*
 * Converts MAC and IPv4 addresses between text and byte arrays and moves them by an offset. Both
 * parsers share one group splitter and differ in group count, separator and base. The offset
 * functions treat the bytes as one big-endian number, so carries run from the last byte towards
 * the first.
 */
#include "Bytes.hpp"

#include <charconv>
#include <cstdio>

namespace profinet::lab {

namespace {

// The parse must consume the whole text, so "12x" is refused. The range is checked before the
// cast, since 256 would otherwise narrow to 0 in a byte.
template <class Number>
std::optional<Number> parseNumber(std::string_view text, int base, unsigned maximum) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > maximum)
        return std::nullopt;
    return static_cast<Number>(value);
}

template <size_t Count>
std::optional<std::array<uint8_t, Count>> parseGroups(std::string_view text, char separator,
                                                      int base) {
    std::array<uint8_t, Count> result{};
    for (size_t index = 0; index < Count; ++index) {
        auto end = text.find(separator);
        // A missing separator must coincide with the last group: "1.2.3" fails at index 2 and
        // "1.2.3.4.5" at index 3.
        if ((end == std::string_view::npos) != (index + 1 == Count))
            return std::nullopt;
        auto group = text.substr(0, end);
        if (group.empty() || group.size() > 3)
            return std::nullopt;
        auto value = parseNumber<uint8_t>(group, base, 255);
        if (!value)
            return std::nullopt;
        result[index] = *value;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return result;
}

} // namespace

std::optional<MAC> parseMAC(std::string_view text) {
    return parseGroups<6>(text, ':', 16);
}

std::string formatMAC(const MAC& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

MAC offsetMAC(const MAC& mac, uint64_t offset) {
    uint64_t value = 0;
    for (auto byte : mac)
        value = value << 8 | byte;
    // A carry past 48 bits is dropped below, because only six bytes are copied back:
    // ff:ff:ff:ff:ff:ff plus 1 gives 00:00:00:00:00:00.
    value += offset;
    MAC result{};
    for (size_t index = 6; index-- > 0;) {
        result[index] = static_cast<uint8_t>(value & 0xff);
        value >>= 8;
    }
    return result;
}

std::optional<IPv4> parseIPv4(std::string_view text) {
    return parseGroups<4>(text, '.', 10);
}

std::string formatIPv4(const IPv4& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

IPv4 offsetIPv4(const IPv4& address, uint32_t offset) {
    uint32_t value = static_cast<uint32_t>(address[0]) << 24 |
                     static_cast<uint32_t>(address[1]) << 16 |
                     static_cast<uint32_t>(address[2]) << 8 | address[3];
    value += offset;
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16 & 0xff),
            static_cast<uint8_t>(value >> 8 & 0xff), static_cast<uint8_t>(value & 0xff)};
}

} // namespace profinet::lab
