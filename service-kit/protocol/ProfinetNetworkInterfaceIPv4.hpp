#pragma once

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "json/Json.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The change of the IPv4 settings of one of the host's own adapters, and its answer.
namespace profinet {

enum class ProfinetNetworkInterfaceIPv4Mode { dhcp, staticIPv4 };

/// "dhcp", "staticIPv4": the raw values, which are also the JSON values.
std::string_view toString(ProfinetNetworkInterfaceIPv4Mode mode);

/// The mode of an exact raw value (letter case counts); nothing for any other text.
std::optional<ProfinetNetworkInterfaceIPv4Mode> interfaceIPv4ModeFromString(std::string_view text);

/// The most aliases one adapter may be given, more than any plant needs: every look-up of any
/// adapter, as each device command makes, reads every address of the host.
inline constexpr std::size_t maximumInterfaceIPv4Aliases = 256;

/// The most aliases a change may leave on an adapter that now carries `carriedNow` addresses
/// besides its main one. The bound stops growth only, and growth is a count: the look-ups pay
/// for how many addresses there are, not which. Other tools may have given an adapter more than
/// the bound; a change may still keep, replace or drop any of them, so such an adapter can be
/// switched to DHCP or to one address, but no change leaves more than the bound and more than
/// the adapter carries now.
inline constexpr std::size_t allowedInterfaceIPv4Aliases(std::size_t carriedNow) {
    return std::max(maximumInterfaceIPv4Aliases, carriedNow);
}

/// The IPv4 settings asked for one adapter: the primary address (manual mode) and aliases.
struct ProfinetNetworkInterfaceIPv4Command {
    std::string interfaceName;
    std::optional<ProfinetNetworkInterfaceIPv4Mode> mode;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    std::optional<std::vector<ProfinetIPv4AddressConfiguration>> aliases;

    bool operator==(const ProfinetNetworkInterfaceIPv4Command&) const = default;

    /// `mode`, or manual configuration when absent.
    ProfinetNetworkInterfaceIPv4Mode effectiveMode() const {
        return mode.value_or(ProfinetNetworkInterfaceIPv4Mode::staticIPv4);
    }
    /// `aliases`, or none when absent.
    std::vector<ProfinetIPv4AddressConfiguration> effectiveAliases() const {
        return aliases.value_or(std::vector<ProfinetIPv4AddressConfiguration>{});
    }
};

/// The answer: whether the settings had to change, and the adapter after the change.
struct ProfinetNetworkInterfaceIPv4Reply {
    bool changed = false;
    ProfinetDCPNetworkInterface interface;

    bool operator==(const ProfinetNetworkInterfaceIPv4Reply&) const = default;
};

namespace json {
template <> struct EnumCases<ProfinetNetworkInterfaceIPv4Mode> {
    static constexpr std::array all{ProfinetNetworkInterfaceIPv4Mode::dhcp,
                                    ProfinetNetworkInterfaceIPv4Mode::staticIPv4};
};
template <> struct Codec<ProfinetNetworkInterfaceIPv4Command> {
    static Value encode(const ProfinetNetworkInterfaceIPv4Command& value, const Style& style);
    static Decoded<ProfinetNetworkInterfaceIPv4Command> decode(const Value& value,
                                                               const Style& style);
};
template <> struct Codec<ProfinetNetworkInterfaceIPv4Reply> {
    static Value encode(const ProfinetNetworkInterfaceIPv4Reply& value, const Style& style);
    static Decoded<ProfinetNetworkInterfaceIPv4Reply> decode(const Value& value,
                                                             const Style& style);
};
} // namespace json

} // namespace profinet
