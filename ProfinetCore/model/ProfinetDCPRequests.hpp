#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace profinet {

/// Read one device's identity with DCP Get.
struct ProfinetDCPGetRequest {
    std::string interfaceName;
    std::string targetMAC;
    std::optional<uint16_t> vlanID;
    bool operator==(const ProfinetDCPGetRequest&) const = default;
};

/// Make one device flash its signal LED (a type of its own: same fields, other operation).
struct ProfinetDCPSignalRequest {
    std::string interfaceName;
    std::string targetMAC;
    std::optional<uint16_t> vlanID;
    bool operator==(const ProfinetDCPSignalRequest&) const = default;
};

/// Write a device's IPv4 parameters with DCP Set.
struct ProfinetDCPIPAssignmentRequest {
    std::string interfaceName;
    std::string targetMAC;
    std::optional<uint16_t> vlanID;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    bool storePermanent = false;
    bool operator==(const ProfinetDCPIPAssignmentRequest&) const = default;
};

/// Write a device's station name with DCP Set; `currentName` is what the caller knows, the frame
/// carries only the normalized `newName`.
struct ProfinetDCPNameAssignmentRequest {
    std::string interfaceName;
    std::string targetMAC;
    std::optional<uint16_t> vlanID;
    std::string currentName;
    std::string newName;
    bool storePermanent = false;
    bool operator==(const ProfinetDCPNameAssignmentRequest&) const = default;
};

/// The answer to a DCP Get: the device decoded from the response's blocks.
struct ProfinetDCPGetResult {
    std::string targetMAC;
    std::string interfaceName;
    uint32_t xid = 0;
    ProfinetDCPDevice device;
    std::string message;
    bool operator==(const ProfinetDCPGetResult&) const = default;
};

/// The answer to a DCP Set or Signal. An absent `blockError` is not the same as code 0.
struct ProfinetDCPSetResult {
    std::string targetMAC;
    std::string interfaceName;
    uint32_t xid = 0;
    bool success = false;
    std::optional<uint8_t> blockError;
    std::string message;
    bool operator==(const ProfinetDCPSetResult&) const = default;
};

// Three operations, three types with the same fields.
struct ProfinetDCPSignalResult : ProfinetDCPSetResult {
    bool operator==(const ProfinetDCPSignalResult&) const = default;
};
struct ProfinetDCPSetIPResult : ProfinetDCPSetResult {
    bool operator==(const ProfinetDCPSetIPResult&) const = default;
};
struct ProfinetDCPSetNameResult : ProfinetDCPSetResult {
    bool operator==(const ProfinetDCPSetNameResult&) const = default;
};

} // namespace profinet
