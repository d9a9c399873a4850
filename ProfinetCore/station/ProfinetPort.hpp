#pragma once

#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// One LLDP-advertised port of a device.
struct ProfinetPort {
    /// Source MAC of the LLDP frame.
    std::string macAddress;
    std::optional<std::string> portID;
    std::optional<std::string> chassisID;
    std::optional<std::string> systemName;
    std::optional<std::string> managementAddress;
    /// LLDP time to live in seconds.
    std::optional<uint16_t> ttl;
    std::optional<uint16_t> vlanID;
    Date lastSeen;

    ProfinetPort() = default;
    /// Stores the MAC lower-cased (nothing else changed); every other value as given.
    ProfinetPort(std::string macAddress, std::optional<std::string> portID,
                 std::optional<std::string> chassisID, std::optional<std::string> systemName,
                 std::optional<std::string> managementAddress, std::optional<uint16_t> ttl,
                 std::optional<uint16_t> vlanID, Date lastSeen);

    /// macAddress + "-" + portID, "port" standing in for an absent portID (an empty one stays
    /// empty).
    std::string id() const { return macAddress + "-" + portID.value_or("port"); }

    bool operator==(const ProfinetPort&) const = default;
    std::size_t hashValue() const;
};

namespace json {
/// Read back as written: the MAC keeps its letter case.
template <> struct Codec<ProfinetPort> {
    static Value encode(const ProfinetPort& port, const Style& style);
    static Decoded<ProfinetPort> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetPort> {
    std::size_t operator()(const profinet::ProfinetPort& port) const { return port.hashValue(); }
};
