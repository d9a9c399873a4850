#pragma once

#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// The interface of a device that answered DCP Identify and therefore accepts DCP
/// configuration, with what that answer reported.
struct ProfinetInterfaceIdentity {
    std::string macAddress;
    std::optional<std::string> stationName;
    std::optional<std::string> ipAddress;
    std::optional<std::string> subnetMask;
    std::optional<std::string> gateway;
    /// VLAN the answer arrived on; absent when untagged.
    std::optional<uint16_t> vlanID;
    /// When the DCP answer was merged into the station.
    Date verifiedAt;

    ProfinetInterfaceIdentity() = default;
    /// Stores the MAC lower-cased (nothing else changed); every other value as given.
    ProfinetInterfaceIdentity(std::string macAddress, std::optional<std::string> stationName,
                              std::optional<std::string> ipAddress,
                              std::optional<std::string> subnetMask,
                              std::optional<std::string> gateway, std::optional<uint16_t> vlanID,
                              Date verifiedAt);

    bool operator==(const ProfinetInterfaceIdentity&) const = default;
    std::size_t hashValue() const;
};

namespace json {
/// Read back as written: the MAC keeps its letter case.
template <> struct Codec<ProfinetInterfaceIdentity> {
    static Value encode(const ProfinetInterfaceIdentity& identity, const Style& style);
    static Decoded<ProfinetInterfaceIdentity> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetInterfaceIdentity> {
    std::size_t operator()(const profinet::ProfinetInterfaceIdentity& identity) const {
        return identity.hashValue();
    }
};
