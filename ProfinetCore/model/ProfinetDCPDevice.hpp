#pragma once

#include "json/Json.hpp"
#include "model/ProfinetDCPDiscoverySource.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace profinet {

/// One device as discovery saw it on one local adapter. Equality and hashing cover every field.
struct ProfinetDCPDevice {
    std::string macAddress;
    std::string interfaceName;
    std::optional<std::string> ipAddress;
    std::optional<std::string> subnetMask;
    std::optional<std::string> gateway;
    std::optional<std::string> deviceName;
    std::optional<std::string> dcpDeviceName;
    std::optional<std::string> deviceType;
    std::optional<uint16_t> vendorID;
    std::optional<uint16_t> deviceID;
    /// DCP DeviceRole bits: 0 IO-Device, 1 IO-Controller, 2 IO-Multidevice, 3 IO-Supervisor.
    std::optional<uint8_t> deviceRole;
    std::optional<std::string> aliasName;
    std::optional<uint16_t> deviceInstance;
    std::vector<std::string> dnsServers;
    std::optional<uint16_t> vlanID;
    std::optional<std::string> lldpChassisID;
    std::optional<std::string> lldpPortID;
    std::optional<std::string> lldpSystemName;
    std::optional<std::string> lldpSystemDescription;
    std::optional<std::string> lldpManagementAddress;
    std::optional<uint16_t> lldpTTL;
    std::optional<std::string> cpuFamily;
    std::optional<std::string> cpuModel;
    std::optional<std::string> orderNumber;
    std::optional<std::string> hardwareVersion;
    std::optional<std::string> firmwareVersion;
    std::optional<std::string> serialNumber;
    std::set<ProfinetDCPDiscoverySource> discoverySources;

    bool operator==(const ProfinetDCPDevice&) const = default;

    /// The key of a device everywhere: adapter name, "-", MAC text (nothing trimmed or folded).
    std::string id() const;

    /// The first of dcpDeviceName, deviceName, lldpSystemName that is not blank, trimmed.
    std::optional<std::string> profinetStationName() const;

    /// Station name, else device type, else IPv4 address (each trimmed, not empty), else the MAC.
    std::string displayName() const;

    /// The IPv4 address trimmed; absent when absent or blank.
    std::optional<std::string> normalizedIPAddress() const;

    /// True when `other` is an ARP sighting with another MAC but the same IPv4 address as a DCP
    /// or LLDP sighting (or the other way round) on the same adapter: the same device seen
    /// through another of its ports.
    bool shouldMergeSupplementalObservation(const ProfinetDCPDevice& other) const;

    bool hasSource(ProfinetDCPDiscoverySource source) const {
        return discoverySources.contains(source);
    }

    std::size_t hashValue() const;
};

namespace json {
template <> struct Codec<ProfinetDCPDevice> {
    static Value encode(const ProfinetDCPDevice& device, const Style& style);
    static Decoded<ProfinetDCPDevice> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDCPDevice> {
    std::size_t operator()(const profinet::ProfinetDCPDevice& device) const {
        return device.hashValue();
    }
};
