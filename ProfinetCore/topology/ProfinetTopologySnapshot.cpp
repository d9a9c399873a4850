/*
 * Hashes the records of the topology graph and maps them to and from JSON. Encoding a snapshot
 * descends through its nodes and edges, and an edge through its two endpoints, each type by its
 * own codec; decoding follows the same path back. The two directions share their key names, which
 * therefore have to change together. Nothing is cross-checked here: an edge may name a node id
 * that is absent from the node list.
 */
#include "topology/ProfinetTopologySnapshot.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::string_view toString(ProfinetTopologyEvidence evidence) {
    switch (evidence) {
    case ProfinetTopologyEvidence::lldp:
        return "lldp";
    case ProfinetTopologyEvidence::rpc:
        return "rpc";
    case ProfinetTopologyEvidence::inferred:
        return "inferred";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Like the hashes below, this lists the fields that operator== compares, so equal values hash
// alike. A field added to the struct joins operator== by itself, but the hash only when it is
// listed here.
std::size_t ProfinetTopologyNode::hashValue() const {
    return Hasher()
        .combineAll(id, stationID, name, macAddresses, ipAddress, deviceType, isHost)
        .finalize();
}

std::size_t ProfinetTopologyEndpoint::hashValue() const {
    return Hasher().combineAll(nodeID, portID, portMAC).finalize();
}

// The ends have fixed roles: an edge with first and second swapped is unequal under operator==,
// even if it describes the same cable.
std::size_t ProfinetTopologyEdge::hashValue() const {
    return Hasher()
        .combineAll(id, first, second, vlanID, evidence, confidence, secondsSince1970(lastSeen))
        .finalize();
}

// operator== compares nodes and edges as sequences, so the same graph listed in another order is a
// different snapshot.
std::size_t ProfinetTopologySnapshot::hashValue() const {
    return Hasher()
        .combineAll(schemaVersion, secondsSince1970(capturedAt), interfaceName, nodes, edges)
        .finalize();
}

namespace json {

Value Codec<ProfinetTopologyNode>::encode(const ProfinetTopologyNode& node, const Style& style) {
    return ObjectWriter(style)
        .field("id", node.id)
        .field("stationID", node.stationID)
        .field("name", node.name)
        .field("macAddresses", node.macAddresses)
        .field("ipAddress", node.ipAddress)
        .field("deviceType", node.deviceType)
        .field("isHost", node.isHost)
        .take();
}

Decoded<ProfinetTopologyNode> Codec<ProfinetTopologyNode>::decode(const Value& value,
                                                                  const Style& style) {
    ProfinetTopologyNode node;
    // The keys read as optional are those whose members are std::optional, so the host vertex
    // decodes without a stationID.
    return ObjectReader(value, style)
        .required("id", node.id)
        .optional("stationID", node.stationID)
        .required("name", node.name)
        .required("macAddresses", node.macAddresses)
        .optional("ipAddress", node.ipAddress)
        .optional("deviceType", node.deviceType)
        .required("isHost", node.isHost)
        .finish(std::move(node));
}

Value Codec<ProfinetTopologyEndpoint>::encode(const ProfinetTopologyEndpoint& endpoint,
                                              const Style& style) {
    return ObjectWriter(style)
        .field("nodeID", endpoint.nodeID)
        .field("portID", endpoint.portID)
        .field("portMAC", endpoint.portMAC)
        .take();
}

Decoded<ProfinetTopologyEndpoint> Codec<ProfinetTopologyEndpoint>::decode(const Value& value,
                                                                          const Style& style) {
    ProfinetTopologyEndpoint endpoint;
    // An endpoint needs only its nodeID; the port details may be missing at either end of a link.
    return ObjectReader(value, style)
        .required("nodeID", endpoint.nodeID)
        .optional("portID", endpoint.portID)
        .optional("portMAC", endpoint.portMAC)
        .finish(std::move(endpoint));
}

Value Codec<ProfinetTopologyEdge>::encode(const ProfinetTopologyEdge& edge, const Style& style) {
    // In a whole-second date style lastSeen loses its fraction, so an edge read back can differ
    // from the written one under operator== while its id still matches.
    return ObjectWriter(style)
        .field("id", edge.id)
        .field("first", edge.first)
        .field("second", edge.second)
        .field("vlanID", edge.vlanID)
        .field("evidence", edge.evidence)
        .field("confidence", edge.confidence)
        .field("lastSeen", edge.lastSeen)
        .take();
}

Decoded<ProfinetTopologyEdge> Codec<ProfinetTopologyEdge>::decode(const Value& value,
                                                                  const Style& style) {
    ProfinetTopologyEdge edge;
    // evidence and confidence are required, so the struct's defaults lldp and unresolved do not
    // stand in for missing keys.
    return ObjectReader(value, style)
        .required("id", edge.id)
        .required("first", edge.first)
        .required("second", edge.second)
        .optional("vlanID", edge.vlanID)
        .required("evidence", edge.evidence)
        .required("confidence", edge.confidence)
        .required("lastSeen", edge.lastSeen)
        .finish(std::move(edge));
}

Value Codec<ProfinetTopologySnapshot>::encode(const ProfinetTopologySnapshot& snapshot,
                                              const Style& style) {
    return ObjectWriter(style)
        .field("schemaVersion", snapshot.schemaVersion)
        .field("capturedAt", snapshot.capturedAt)
        .field("interfaceName", snapshot.interfaceName)
        .field("nodes", snapshot.nodes)
        .field("edges", snapshot.edges)
        .take();
}

Decoded<ProfinetTopologySnapshot> Codec<ProfinetTopologySnapshot>::decode(const Value& value,
                                                                          const Style& style) {
    ProfinetTopologySnapshot snapshot;
    // schemaVersion is only stored here; decodeReference compares it with currentSchemaVersion
    // afterwards. Being required, it does not fall back to the member's default of 1 when a file
    // lacks the key.
    return ObjectReader(value, style)
        .required("schemaVersion", snapshot.schemaVersion)
        .required("capturedAt", snapshot.capturedAt)
        .required("interfaceName", snapshot.interfaceName)
        .required("nodes", snapshot.nodes)
        .required("edges", snapshot.edges)
        .finish(std::move(snapshot));
}

} // namespace json

} // namespace profinet
