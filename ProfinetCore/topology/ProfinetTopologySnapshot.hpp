#pragma once

#include "station/ProfinetIdentityEvidence.hpp"
#include "support/Date.hpp"
#include "json/Json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// What a topology link rests on.
enum class ProfinetTopologyEvidence {
    /// Seen as an LLDP port of a station on the host's adapter.
    lldp,
    /// Reported in the PDPortDataReal record read from a station over PROFINET RPC.
    rpc,
    /// Derived; never built here, but a reference file may carry it.
    inferred,
};

std::string_view toString(ProfinetTopologyEvidence evidence);

/// One vertex of the graph: the host adapter, a station, or a neighbour known only from RPC
/// port data.
struct ProfinetTopologyNode {
    /// Unique within a snapshot: "host-<adapter>", a station's id, or "rpc-peer-<key>".
    std::string id;
    /// The station's id; absent for the host and for RPC-only neighbours.
    std::optional<std::string> stationID;
    std::string name;
    std::vector<std::string> macAddresses;
    /// Dotted-quad IPv4 text.
    std::optional<std::string> ipAddress;
    std::optional<std::string> deviceType;
    bool isHost = false;

    bool operator==(const ProfinetTopologyNode&) const = default;
    std::size_t hashValue() const;
};

/// One end of a link.
struct ProfinetTopologyEndpoint {
    std::string nodeID;
    /// An LLDP port ID, a PROFINET port ID, or the adapter's name for the host.
    std::optional<std::string> portID;
    std::optional<std::string> portMAC;

    bool operator==(const ProfinetTopologyEndpoint&) const = default;
    std::size_t hashValue() const;
};

/// One link of the graph with the kind and strength of its evidence.
struct ProfinetTopologyEdge {
    /// Unique within a snapshot; built from the ends.
    std::string id;
    /// The end the link was observed from: the host for LLDP links, the reporting station for
    /// RPC links.
    ProfinetTopologyEndpoint first;
    ProfinetTopologyEndpoint second;
    /// VLAN of the observing port.
    std::optional<uint16_t> vlanID;
    ProfinetTopologyEvidence evidence = ProfinetTopologyEvidence::lldp;
    ProfinetIdentityConfidence confidence = ProfinetIdentityConfidence::unresolved;
    Date lastSeen;

    bool operator==(const ProfinetTopologyEdge&) const = default;
    std::size_t hashValue() const;
};

/// The graph of one adapter: the host first, then the stations, then RPC-only neighbours;
/// LLDP links before RPC links.
struct ProfinetTopologySnapshot {
    static constexpr int currentSchemaVersion = 1;

    int schemaVersion = currentSchemaVersion;
    Date capturedAt;
    std::string interfaceName;
    std::vector<ProfinetTopologyNode> nodes;
    std::vector<ProfinetTopologyEdge> edges;

    bool operator==(const ProfinetTopologySnapshot&) const = default;
    std::size_t hashValue() const;
};

namespace json {
template <> struct EnumCases<ProfinetTopologyEvidence> {
    static constexpr std::array all{ProfinetTopologyEvidence::lldp, ProfinetTopologyEvidence::rpc,
                                    ProfinetTopologyEvidence::inferred};
};

/// Each record is an object keyed by its field names, absent optionals left out; the
/// confidence travels as its integer raw value.
template <> struct Codec<ProfinetTopologyNode> {
    static Value encode(const ProfinetTopologyNode& node, const Style& style);
    static Decoded<ProfinetTopologyNode> decode(const Value& value, const Style& style);
};
template <> struct Codec<ProfinetTopologyEndpoint> {
    static Value encode(const ProfinetTopologyEndpoint& endpoint, const Style& style);
    static Decoded<ProfinetTopologyEndpoint> decode(const Value& value, const Style& style);
};
template <> struct Codec<ProfinetTopologyEdge> {
    static Value encode(const ProfinetTopologyEdge& edge, const Style& style);
    static Decoded<ProfinetTopologyEdge> decode(const Value& value, const Style& style);
};
template <> struct Codec<ProfinetTopologySnapshot> {
    static Value encode(const ProfinetTopologySnapshot& snapshot, const Style& style);
    static Decoded<ProfinetTopologySnapshot> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetTopologyNode> {
    std::size_t operator()(const profinet::ProfinetTopologyNode& node) const {
        return node.hashValue();
    }
};
template <> struct std::hash<profinet::ProfinetTopologyEndpoint> {
    std::size_t operator()(const profinet::ProfinetTopologyEndpoint& endpoint) const {
        return endpoint.hashValue();
    }
};
template <> struct std::hash<profinet::ProfinetTopologyEdge> {
    std::size_t operator()(const profinet::ProfinetTopologyEdge& edge) const {
        return edge.hashValue();
    }
};
template <> struct std::hash<profinet::ProfinetTopologySnapshot> {
    std::size_t operator()(const profinet::ProfinetTopologySnapshot& snapshot) const {
        return snapshot.hashValue();
    }
};
