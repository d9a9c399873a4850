#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// Which discovered devices a continuous session reads with unicast DCP Get, and which MACs
// around likely Siemens controllers that never answered DCP Identify get a directed Identify.
// Pure functions; the session keeps the sets of MACs already handled.
namespace profinet::ProfinetAutomaticDCPProbePlan {

/// One target of a directed DCP Identify.
struct DirectedIdentify {
    /// Lower-case colon form.
    std::string macAddress;
    /// Absent: untagged.
    std::optional<uint16_t> vlanID;

    bool operator==(const DirectedIdentify&) const = default;
    std::size_t hashValue() const;
};

struct DirectedIdentifyPlan {
    /// Lower-case MACs of the controllers planned now.
    std::set<std::string> plannedDeviceMACs;
    /// Ascending by MAC, then by VLAN (absent counted as 0).
    std::vector<DirectedIdentify> targets;

    bool operator==(const DirectedIdentifyPlan&) const = default;
};

/// DCP Identify or ARP saw the device: DCP Get may reach it.
bool isReadable(const ProfinetDCPDevice& device);

/// The first max(limit, 0) devices, in the given order, that DCP Identify or ARP saw, that are
/// not the adapter itself (compared ignoring case) and whose lower-case MAC was not read yet.
std::vector<ProfinetDCPDevice> devicesForAutomaticGet(const std::vector<ProfinetDCPDevice>& devices,
                                                      const std::optional<std::string>& adapterMAC,
                                                      const std::set<std::string>& requestedMACs,
                                                      int64_t limit);

/// Product identity present (even empty), a Siemens OUI, or a Siemens keyword in the device's
/// names and LLDP texts.
bool isLikelySiemensCPU(const ProfinetDCPDevice& device);

/// Never answered DCP Identify, and a likely Siemens controller: an anchor of directed Identify.
bool isDirectedIdentifyAnchor(const ProfinetDCPDevice& device);

/// What directed Identify needs of the devices that answered DCP Identify.
struct DCPPeers {
    /// Their lower-case MACs: never targeted, they answered already.
    std::unordered_set<std::string> macs;
    /// The lowest VLAN ID one of them carries.
    std::optional<uint16_t> lowestVLANID;
};
DCPPeers dcpPeers(const std::vector<ProfinetDCPDevice>& devices);

/// An anchor of directed Identify with its MAC lower-cased.
struct Anchor {
    const ProfinetDCPDevice* device = nullptr;
    std::string mac;
};

/// The plan of `directedIdentifyPlan` for these anchors, chosen already.
DirectedIdentifyPlan plannedAround(const std::vector<Anchor>& anchors, const DCPPeers& peers,
                                   const std::optional<std::string>& adapterMAC, int64_t window);

/// For the first max(limit, 0) likely controllers that never answered DCP Identify and were not
/// planned yet: every MAC within `window` of theirs that no DCP device has and that is not the
/// adapter's, on the controller's VLAN, else the lowest VLAN DCP devices answered on, else
/// untagged.
DirectedIdentifyPlan directedIdentifyPlan(const std::vector<ProfinetDCPDevice>& devices,
                                          const std::optional<std::string>& adapterMAC,
                                          const std::set<std::string>& plannedMACs, int64_t window,
                                          int64_t limit);

} // namespace profinet::ProfinetAutomaticDCPProbePlan

template <> struct std::hash<profinet::ProfinetAutomaticDCPProbePlan::DirectedIdentify> {
    std::size_t
    operator()(const profinet::ProfinetAutomaticDCPProbePlan::DirectedIdentify& target) const {
        return target.hashValue();
    }
};
