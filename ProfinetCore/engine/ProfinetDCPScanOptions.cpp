/*
 * Turns the raw settings of a one-shot scan into the form its options hold, and converts scan
 * destinations to and from text. The constructor passes the VLAN list, the subnets and the host
 * limit through the three free functions at the end, and stores the rest as given. Values outside
 * the rules are dropped or clamped without an error, so a caller that wants to report them has to
 * check beforehand.
 */
#include "engine/ProfinetDCPScanOptions.hpp"

#include <algorithm>
#include <tuple>

namespace profinet {

std::string_view toString(ProfinetDCPScanDestination destination) {
    switch (destination) {
    case ProfinetDCPScanDestination::broadcast:
        return "broadcast";
    case ProfinetDCPScanDestination::multicast:
        return "multicast";
    case ProfinetDCPScanDestination::both:
        return "both";
    }
    // Reached only by a value cast to the enum from outside its three cases.
    return "both";
}

std::optional<ProfinetDCPScanDestination> scanDestinationFromString(std::string_view text) {
    return json::enumFromString<ProfinetDCPScanDestination>(text);
}

ProfinetDCPScanOptions::ProfinetDCPScanOptions(ProfinetDCPScanDestination destination,
                                               std::optional<std::string> targetMAC,
                                               std::vector<uint16_t> vlanIDs,
                                               std::vector<ProfinetIPv4CIDR> additionalARPSubnets,
                                               int64_t maximumAdditionalARPHosts,
                                               bool includeARPSweep, bool verbose)
    : destination(destination), targetMAC(std::move(targetMAC)), vlanIDs(validVLANIDs(vlanIDs)),
      additionalARPSubnets(sortedUniqueSubnets(std::move(additionalARPSubnets))),
      maximumAdditionalARPHosts(clampedAdditionalARPHosts(maximumAdditionalARPHosts)),
      includeARPSweep(includeARPSweep), verbose(verbose) {}

std::vector<uint16_t> validVLANIDs(const std::vector<uint16_t>& vlanIDs) {
    std::vector<uint16_t> valid;
    std::copy_if(vlanIDs.begin(), vlanIDs.end(), std::back_inserter(valid),
                 [](uint16_t vlanID) { return vlanID >= 1 && vlanID <= 4094; });
    return valid;
}

std::vector<ProfinetIPv4CIDR> sortedUniqueSubnets(std::vector<ProfinetIPv4CIDR> subnets) {
    const auto key = [](const ProfinetIPv4CIDR& subnet) {
        return std::tuple(subnet.networkAddress, subnet.prefixLength);
    };
    std::sort(subnets.begin(), subnets.end(),
              [&](const auto& left, const auto& right) { return key(left) < key(right); });
    subnets.erase(std::unique(subnets.begin(), subnets.end()), subnets.end());
    return subnets;
}

// 0 and -5 both give 1, and 70000 gives 65536.
int64_t clampedAdditionalARPHosts(int64_t limit) {
    return std::clamp<int64_t>(limit, 1, maximumAdditionalARPHostLimit);
}

} // namespace profinet
