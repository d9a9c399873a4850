#pragma once

#include "json/Json.hpp"

#include <array>
#include <string>
#include <string_view>

namespace profinet {

/// How a device was seen.
enum class ProfinetDCPDiscoverySource { dcpIdentify, lldp, arp, routedIP };

std::string_view toString(ProfinetDCPDiscoverySource source);

/// Display rank: DCP first, routed scan last.
int sortOrder(ProfinetDCPDiscoverySource source);

/// Localized title ("DCP Identify", "LLDP", "ARP", "Routed IP").
std::string title(ProfinetDCPDiscoverySource source);

namespace json {
template <> struct EnumCases<ProfinetDCPDiscoverySource> {
    static constexpr std::array all{
        ProfinetDCPDiscoverySource::dcpIdentify, ProfinetDCPDiscoverySource::lldp,
        ProfinetDCPDiscoverySource::arp, ProfinetDCPDiscoverySource::routedIP};
};
} // namespace json

} // namespace profinet
