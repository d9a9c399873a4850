/*
 * Checks and derives IPv4 settings given as dotted text. Addresses and masks are turned into
 * 32-bit numbers with the first part in the top byte, so that subnet rules become bit operations.
 * The full check runs in a fixed order of address, mask, address within the subnet, then gateway,
 * and the first failure decides the message. Later steps rely on the earlier ones: the host and
 * gateway tests need a mask already known to be contiguous.
 */
#include "station/ProfinetIPv4Validation.hpp"

#include "text/L10n.hpp"
#include "text/Numbers.hpp"

#include <bit>
#include <vector>

namespace profinet::ProfinetIPv4Validation {

namespace {

// Splits at the dots and keeps empty parts, so "1..2" gives three parts and an empty text gives
// one. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> dottedParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}


std::optional<std::uint32_t> parse(std::string_view text) {
    const auto parts = dottedParts(text);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (const auto part : parts) {
        const auto value = text::readUInt8(part);
        if (!value) {
            return std::nullopt;
        }
        address = (address << 8) | *value;
    }
    return address;
}

// All one bits above all zero bits.
bool isContiguous(std::uint32_t mask) {
    // Subtracting 1 turns the lowest one bit and the zeros below it over, so the OR fills just the
    // low zeros. 0xFFFFFF00 becomes all ones, but 0xFF00FF00 leaves a gap and fails. Zero wraps
    // round and passes, so callers that cannot use an empty mask must refuse it themselves.
    return (mask | (mask - 1)) == 0xFFFF'FFFF;
}

// Addresses no host or device may have (RFC 1122 3.2.1.3, RFC 5771, RFC 1112 4): "this network"
// (0/8), loopback (127/8), multicast (224/4) and the reserved block with the limited broadcast
// (240/4). Link-local (169.254/16) is a host's address like any other.
bool isUnassignable(std::uint32_t address) {
    const std::uint32_t firstByte = address >> 24;
    return firstByte == 0 || firstByte == 127 || firstByte >= 224;
}

bool isNetworkOrBroadcast(std::uint32_t address, std::uint32_t mask) {
    const std::uint32_t host = address & ~mask;
    return host == 0 || host == ~mask;
}

} // namespace

std::optional<std::string> validate(std::string_view ip, std::string_view subnetMask,
                                    std::string_view gateway) {
    const auto address = parse(ip);
    if (!address || isUnassignable(*address)) {
        return L10n::string("IP address is not a valid IPv4 host address.");
    }
    const auto mask = parse(subnetMask);
    if (!mask || !isContiguous(*mask) || *mask == 0 || *mask == 0xFFFF'FFFF) {
        return L10n::string("Subnet mask must be a contiguous IPv4 network mask.");
    }
    if (isNetworkOrBroadcast(*address, *mask)) {
        return L10n::string("IP address is the network or broadcast address for this subnet.");
    }
    const auto router = parse(gateway);
    if (!router) {
        return L10n::string("Gateway is not a valid IPv4 address.");
    }
    // Has to come before the remaining gateway checks, which would refuse 0.0.0.0.
    if (*router == 0) {
        return std::nullopt;
    }
    if (((*address ^ *router) & *mask) != 0) {
        return L10n::string("Gateway must be in the same subnet as the device.");
    }
    if (isNetworkOrBroadcast(*router, *mask)) {
        return L10n::string("Gateway is the network or broadcast address.");
    }
    // Only a very wide mask puts loopback, multicast or "this network" in the address's subnet;
    // no router has such an address. Checked last, so that every gateway the checks above
    // refuse keeps their message.
    if (isUnassignable(*router)) {
        return L10n::string("Gateway is not a valid IPv4 address.");
    }
    return std::nullopt;
}

std::optional<int> prefixLength(std::string_view subnetMask) {
    const auto mask = parse(subnetMask);
    if (!mask || !isContiguous(*mask)) {
        return std::nullopt;
    }
    // The one bits are known to be adjacent here, so their count is the prefix length.
    return std::popcount(*mask);
}

std::optional<std::string> subnetMask(std::int64_t prefixLength) {
    if (prefixLength < 1 || prefixLength > 30) {
        return std::nullopt;
    }
    // The range check keeps the shift between 2 and 31; a shift by 32 would be undefined. Prefix
    // 24 shifts by 8 and gives 0xFFFFFF00.
    const std::uint32_t mask = ~std::uint32_t(0) << (32 - prefixLength);
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::optional<std::string> defaultGateway(std::string_view ipAddress) {
    const auto parts = dottedParts(ipAddress);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    for (const auto part : parts) {
        if (!text::readUInt8(part)) {
            return std::nullopt;
        }
    }
    return std::string(parts[0]) + "." + std::string(parts[1]) + "." + std::string(parts[2]) + ".1";
}

} // namespace profinet::ProfinetIPv4Validation
