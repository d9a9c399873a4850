#pragma once

#include "engine/ProfinetDCPScanOptions.hpp"
#include "model/ProfinetIPv4CIDR.hpp"
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace profinet {

/// The options of monitoring and of one refresh as they travel to the service: the fields of
/// ProfinetDCPRefreshRequest, held as they arrived (nothing clamped, dropped or sorted).
struct ProfinetNetworkRefreshCommand {
    std::string interfaceName;
    bool exhaustive = false;
    std::vector<uint16_t> vlanIDs;
    std::vector<ProfinetIPv4CIDR> additionalARPSubnets;
    int64_t maximumAdditionalARPHosts = 1024;
    ProfinetDCPScanDestination destination = ProfinetDCPScanDestination::both;
    bool includeDCP = true;
    bool includeLLDP = true;
    bool includeARP = true;
    bool includeAutomaticDCPDetails = true;
    bool captureFrames = true;
    int64_t macCandidateWindow = 12;

    bool operator==(const ProfinetNetworkRefreshCommand&) const = default;

    /// The twelve fields of `request`, unchanged.
    static ProfinetNetworkRefreshCommand fromRequest(const ProfinetDCPRefreshRequest& request);

    /// The refresh request through its normalising constructor: VLAN IDs outside 1...4094
    /// dropped, subnets sorted without duplicates, host limit clamped to 1...65536, window to
    /// 0...64.
    ProfinetDCPRefreshRequest coreValue() const;
};

namespace json {
/// Writes all twelve members. Reads leniently: only "interfaceName" is required; a member that
/// is absent or null takes the default above, one of the wrong type or range fails.
template <> struct Codec<ProfinetNetworkRefreshCommand> {
    static Value encode(const ProfinetNetworkRefreshCommand& value, const Style& style);
    static Decoded<ProfinetNetworkRefreshCommand> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
