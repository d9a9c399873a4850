#pragma once

#include "model/ProfinetDCPDiscoverySource.hpp"
#include "station/ProfinetIdentityEvidence.hpp"
#include "station/ProfinetInterfaceIdentity.hpp"
#include "station/ProfinetObservation.hpp"
#include "station/ProfinetPort.hpp"
#include "station/ProfinetStationFreshness.hpp"
#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The merged record of one physical device seen on one local adapter: everything DCP, LLDP,
/// ARP and the routed scan reported about it. Stations are made and merged by
/// ProfinetStationCorrelator (or read from JSON); every date in one is a correlation time.
struct ProfinetStation {
    /// Fixed when the correlator creates the station ("en0-dcp-00:1b:1b:12:34:56") and kept by
    /// every later merge.
    std::string id;
    std::string interfaceName;
    /// Present once a DCP Identify answer named the interface that accepts DCP configuration.
    std::optional<ProfinetInterfaceIdentity> interfaceIdentity;
    std::vector<ProfinetPort> ports;
    std::vector<ProfinetObservation> observations;
    std::vector<ProfinetIdentityEvidence> evidence;
    /// Never absent; may be empty.
    std::string displayName;
    std::optional<std::string> deviceType;
    std::optional<std::string> vendorName;
    std::optional<uint16_t> vendorID;
    std::optional<uint16_t> deviceID;
    std::optional<uint16_t> deviceInstance;
    std::optional<std::string> aliasName;
    std::optional<std::string> orderNumber;
    std::optional<std::string> serialNumber;
    std::optional<std::string> hardwareVersion;
    std::optional<std::string> firmwareVersion;
    Date firstSeen;
    Date lastSeen;
    /// Time of the latest sighting per discovery source.
    std::map<ProfinetDCPDiscoverySource, Date> sourceLastSeen;

    bool operator==(const ProfinetStation&) const = default;
    std::size_t hashValue() const;

    // Derived answers, computed from the value each time.

    /// The MAC that accepts DCP configuration, as stored in the interface identity.
    std::optional<std::string> configurationMAC() const;
    /// True once a DCP answer identified the configuration interface.
    bool isConfigurationTargetVerified() const { return interfaceIdentity.has_value(); }
    /// Seen only by the routed IP scan (by its observations, not by sourceLastSeen).
    bool isRoutedOnly() const;
    /// The first reported name (identity, observations, alias) that is neither one of the
    /// station's addresses nor an IPv4-looking text, trimmed; displayName is not consulted.
    std::optional<std::string> stationName() const;
    /// The first non-blank address of identity, observations and port management addresses,
    /// trimmed; not checked to be IPv4.
    std::optional<std::string> primaryIPAddress() const;
    /// DCP-identified, Siemens by vendor ID, vendor name, keywords or OUI.
    bool isSiemensOrProfinet() const;
    /// The strongest evidence; without evidence confirmed when DCP identified it, else
    /// unresolved.
    ProfinetIdentityConfidence confidence() const;
    /// By the age of lastSeen at `at`: up to 15 s online, 45 s recent, 120 s silent, then
    /// offline.
    ProfinetStationFreshness freshness(Date at) const;
};

/// Calls `visit` with every date of the station that a later sighting moves on (all but
/// `firstSeen`), in one fixed order; `Station` is ProfinetStation, const or not.
template <class Station, class Visit> void forEachSightingDate(Station& station, Visit&& visit) {
    visit(station.lastSeen);
    for (auto& entry : station.sourceLastSeen) {
        visit(entry.second);
    }
    if (station.interfaceIdentity) {
        visit(station.interfaceIdentity->verifiedAt);
    }
    for (auto& observation : station.observations) {
        visit(observation.observedAt);
    }
    for (auto& port : station.ports) {
        visit(port.lastSeen);
    }
}

/// A text that reads as a dotted-quad IPv4 address: four non-empty runs of ASCII digits
/// (leading zeros allowed), each at most 255.
bool looksLikeIPv4Address(std::string_view text);

namespace json {
/// {"dcpIdentify": d1, "lldp": d2} travels as the flat array ["dcpIdentify", d1, "lldp", d2];
/// on reading an odd length fails and a repeated source keeps its last date.
template <> struct Codec<std::map<ProfinetDCPDiscoverySource, Date>> {
    static Value encode(const std::map<ProfinetDCPDiscoverySource, Date>& map, const Style& style);
    static Decoded<std::map<ProfinetDCPDiscoverySource, Date>> decode(const Value& value,
                                                                      const Style& style);
};

/// Every field under its own name; texts (MACs included) are read back exactly as written.
template <> struct Codec<ProfinetStation> {
    static Value encode(const ProfinetStation& station, const Style& style);
    static Decoded<ProfinetStation> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetStation> {
    std::size_t operator()(const profinet::ProfinetStation& station) const {
        return station.hashValue();
    }
};
