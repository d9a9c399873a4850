#pragma once

#include "engine/ProfinetDCPScanOptions.hpp"
#include "model/ProfinetIPv4CIDR.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The options of a continuous session's refresh cycles. Built through the normalising
/// constructor; assigning a field afterwards is not checked again.
struct ProfinetDCPRefreshRequest {
    std::string interfaceName;
    /// Carried through the protocol; no step of a continuous session reads it.
    bool exhaustive;
    /// VLANs on which Identify requests also go out tagged; order kept.
    std::vector<uint16_t> vlanIDs;
    /// Extra subnets whose hosts the ARP sweep probes.
    std::vector<ProfinetIPv4CIDR> additionalARPSubnets;
    int64_t maximumAdditionalARPHosts;
    ProfinetDCPScanDestination destination;
    bool includeDCP;
    bool includeLLDP;
    bool includeARP;
    /// Read discovered devices with DCP Get and probe around likely controllers.
    bool includeAutomaticDCPDetails;
    /// Collect received frames and report them as framesCaptured.
    bool captureFrames;
    /// MAC addresses probed on each side of a likely controller.
    int64_t macCandidateWindow;

    /// Keeps VLAN IDs 1-4094 (order and duplicates kept), sorts and deduplicates the subnets,
    /// clamps the host limit to 1...65536 and the window to 0...64.
    ProfinetDCPRefreshRequest(std::string interfaceName, bool exhaustive,
                              std::vector<uint16_t> vlanIDs,
                              std::vector<ProfinetIPv4CIDR> additionalARPSubnets,
                              int64_t maximumAdditionalARPHosts,
                              ProfinetDCPScanDestination destination, bool includeDCP,
                              bool includeLLDP, bool includeARP, bool includeAutomaticDCPDetails,
                              bool captureFrames, int64_t macCandidateWindow);

    /// The request a session runs with on `interfaceName`: `options` normalised again with the
    /// adapter name replaced, or without options no VLANs or extra subnets, 1024 extra hosts,
    /// both destinations, every source, automatic details and frame capture on, window 12.
    static ProfinetDCPRefreshRequest
    forSession(const std::string& interfaceName,
               const std::optional<ProfinetDCPRefreshRequest>& options = std::nullopt);

    bool operator==(const ProfinetDCPRefreshRequest&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDCPRefreshRequest> {
    std::size_t operator()(const profinet::ProfinetDCPRefreshRequest& request) const {
        return request.hashValue();
    }
};
