#pragma once

#include "model/ProfinetDCPDiscoverySource.hpp"
#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// One sighting of a device by one discovery source.
struct ProfinetObservation {
    /// Name of the local adapter that saw the device.
    std::string interfaceName;
    ProfinetDCPDiscoverySource source = ProfinetDCPDiscoverySource::dcpIdentify;
    /// MAC the sighting came from.
    std::string sourceMAC;
    std::optional<std::string> ipAddress;
    std::optional<std::string> stationName;
    std::optional<uint16_t> vlanID;
    Date observedAt;

    ProfinetObservation() = default;
    /// Stores sourceMAC lower-cased (nothing else changed); every other value as given.
    ProfinetObservation(std::string interfaceName, ProfinetDCPDiscoverySource source,
                        std::string sourceMAC, std::optional<std::string> ipAddress,
                        std::optional<std::string> stationName, std::optional<uint16_t> vlanID,
                        Date observedAt);

    /// interfaceName, source, sourceMAC and the seconds since 1970 (shortest decimal that reads
    /// back, always with a fraction: "60.0", "90.25") joined by "-": sightings that differ only
    /// in time differ.
    std::string id() const;

    bool operator==(const ProfinetObservation&) const = default;
    std::size_t hashValue() const;
};

/// Seconds since 1970 as the shortest decimal that reads back to the same value, always with
/// a fractional part.
std::string secondsText(Date date);

namespace json {
/// Read back as written: the MAC keeps its letter case.
template <> struct Codec<ProfinetObservation> {
    static Value encode(const ProfinetObservation& observation, const Style& style);
    static Decoded<ProfinetObservation> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetObservation> {
    std::size_t operator()(const profinet::ProfinetObservation& observation) const {
        return observation.hashValue();
    }
};
