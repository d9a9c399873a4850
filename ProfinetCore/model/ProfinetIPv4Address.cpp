/*
 * Converts IPv4 addresses between text and a 32-bit value, and subnet masks to and from prefix
 * lengths.
 */
#include "model/ProfinetIPv4Address.hpp"

#include "model/ProfinetIPv4CIDR.hpp"
#include "text/Numbers.hpp"

#include <algorithm>
#include <bit>

namespace profinet {

std::optional<ProfinetIPv4Address> ProfinetIPv4Address::fromText(std::string_view text) {
    uint32_t value = 0;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const auto part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        const auto number = text::readUInt8(part);
        // The count rises only for a readable part, and a fifth one ends the loop early; too few
        // parts are caught after it.
        if (!number || ++parts > 4) {
            return std::nullopt;
        }
        value = (value << 8) | *number;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (parts != 4) {
        return std::nullopt;
    }
    return ProfinetIPv4Address{value};
}

std::string ProfinetIPv4Address::description() const {
    return dottedQuad(rawValue);
}

std::optional<int> ProfinetIPv4Address::prefixLength() const {
    if ((rawValue | (rawValue - 1)) != 0xFFFF'FFFF && rawValue != 0) {
        return std::nullopt;
    }
    return std::popcount(rawValue);
}

ProfinetIPv4Address ProfinetIPv4Address::mask(int prefixLength) {
    const int length = std::clamp(prefixLength, 0, 32);
    // Length 0 is split off because shifting a 32-bit value by 32 is undefined; 24 shifts by 8 and
    // gives 0xFFFFFF00.
    return {length == 0 ? 0 : 0xFFFF'FFFFu << (32 - length)};
}

} // namespace profinet
