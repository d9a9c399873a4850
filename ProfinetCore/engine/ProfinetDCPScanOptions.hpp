#pragma once

#include "model/ProfinetIPv4CIDR.hpp"
#include "json/Json.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// Where DCP Identify-All requests go; the raw values double as the JSON form.
enum class ProfinetDCPScanDestination {
    /// ff:ff:ff:ff:ff:ff only.
    broadcast,
    /// The DCP Identify multicast address 01:0e:cf:00:00:00 only.
    multicast,
    /// Broadcast, then multicast: some switches drop one of the two.
    both,
};

std::string_view toString(ProfinetDCPScanDestination destination);

/// The case of an exact raw value ("broadcast", "multicast", "both"); nothing for any other text.
std::optional<ProfinetDCPScanDestination> scanDestinationFromString(std::string_view text);

/// How long a one-shot scan keeps listening after its last probe.
enum class ProfinetDCPScanProfile { exhaustive, monitor };

/// The options of a one-shot scan. Built only through the normalising constructor; the fields
/// stay assignable without further checks.
struct ProfinetDCPScanOptions {
    ProfinetDCPScanDestination destination;
    /// When present, the scan's Identify bursts go to this MAC alone and `destination` is unused.
    std::optional<std::string> targetMAC;
    /// VLANs probed with DCP Identify besides the ones the scan observes; they get no ARP probes.
    std::vector<uint16_t> vlanIDs;
    std::vector<ProfinetIPv4CIDR> additionalARPSubnets;
    int64_t maximumAdditionalARPHosts;
    /// Sweep the local subnets with ARP and read the local ARP table.
    bool includeARPSweep;
    bool verbose;

    /// Keeps VLAN IDs 1-4094 in their order (duplicates stay), sorts and deduplicates the
    /// subnets, clamps the host limit to 1...65536.
    ProfinetDCPScanOptions(ProfinetDCPScanDestination destination,
                           std::optional<std::string> targetMAC, std::vector<uint16_t> vlanIDs,
                           std::vector<ProfinetIPv4CIDR> additionalARPSubnets,
                           int64_t maximumAdditionalARPHosts, bool includeARPSweep, bool verbose);
};

// Rules shared by the scan options and the continuous session's refresh request.

/// The largest number of extra-subnet addresses one ARP sweep probes.
inline constexpr int64_t maximumAdditionalARPHostLimit = 65536;

/// IEEE 802.1Q: 0 tags priority only and 4095 is reserved, so only 1-4094 name a VLAN. Order and
/// duplicates are kept.
std::vector<uint16_t> validVLANIDs(const std::vector<uint16_t>& vlanIDs);

/// Without duplicates, ascending by network address as a number, then by prefix length.
std::vector<ProfinetIPv4CIDR> sortedUniqueSubnets(std::vector<ProfinetIPv4CIDR> subnets);

/// The host limit clamped to 1...65536.
int64_t clampedAdditionalARPHosts(int64_t limit);

namespace json {
template <> struct EnumCases<ProfinetDCPScanDestination> {
    static constexpr std::array all{ProfinetDCPScanDestination::broadcast,
                                    ProfinetDCPScanDestination::multicast,
                                    ProfinetDCPScanDestination::both};
};
} // namespace json

} // namespace profinet
