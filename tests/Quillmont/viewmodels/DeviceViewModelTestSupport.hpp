#pragma once

// Devices and results for the device view-model tests: devices, stations and results as discovery and the service
// would deliver them.

#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"

#include <optional>
#include <string>

namespace quillmont::testing {

/// A device on eth1 with the given MAC and nothing else known.
inline profinet::ProfinetDCPDevice bareDevice(const std::string& mac,
                                              const std::string& interfaceName = "eth1") {
    profinet::ProfinetDCPDevice device;
    device.macAddress = mac;
    device.interfaceName = interfaceName;
    return device;
}

/// A device that answered DCP Identify with a name and IPv4 settings.
inline profinet::ProfinetDCPDevice identifiedDevice(const std::string& mac,
                                                    const std::string& name = "plc-1") {
    auto device = bareDevice(mac);
    device.ipAddress = "192.168.0.10";
    device.subnetMask = "255.255.255.0";
    device.gateway = "192.168.0.1";
    device.dcpDeviceName = name;
    device.deviceType = "S7-1500";
    device.discoverySources = {profinet::ProfinetDCPDiscoverySource::dcpIdentify};
    return device;
}

inline profinet::ProfinetConfigurationResult
configurationResult(const std::string& targetMAC, profinet::ProfinetConfigurationChange change,
                    profinet::ProfinetConfigurationStatus status, const std::string& message) {
    profinet::ProfinetConfigurationResult result;
    result.request.interfaceName = "eth1";
    result.request.targetMAC = targetMAC;
    result.request.change = std::move(change);
    result.status = status;
    result.message = message;
    return result;
}

inline profinet::ProfinetTargetCandidate candidate(profinet::ProfinetDCPDevice device,
                                                   int64_t score,
                                                   profinet::ProfinetIdentityConfidence confidence) {
    profinet::ProfinetTargetCandidate result;
    result.device = std::move(device);
    result.score = score;
    result.confidence = confidence;
    return result;
}

} // namespace quillmont::testing
