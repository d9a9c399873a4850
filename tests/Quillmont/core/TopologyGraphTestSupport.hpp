/*
 * Builds topology nodes and edges for tests from the few fields a test cares about; fields not set
 * here keep their defaults.
 */
#pragma once

#include "topology/ProfinetTopologySnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmont::testing_support {

// Without a stationID argument the node has no station, which differs from having an empty ID.
inline profinet::ProfinetTopologyNode topologyNode(std::string id, std::string name,
                                                   bool isHost = false,
                                                   std::optional<std::string> stationID = {}) {
    profinet::ProfinetTopologyNode node;
    node.id = std::move(id);
    node.name = std::move(name);
    node.isHost = isHost;
    node.stationID = std::move(stationID);
    return node;
}

inline profinet::ProfinetTopologyEdge
topologyEdge(std::string first, std::string second,
             profinet::ProfinetTopologyEvidence evidence = profinet::ProfinetTopologyEvidence::lldp,
             profinet::ProfinetIdentityConfidence confidence =
                 profinet::ProfinetIdentityConfidence::confirmed,
             std::optional<uint16_t> vlanID = {}, std::string id = {}) {
    profinet::ProfinetTopologyEdge edge;
    // The id must be built before first and second are moved from below. The ends "host" and "a"
    // give "host~a", while swapped ends give "a~host", a different id for the same link.
    edge.id = id.empty() ? first + "~" + second : std::move(id);
    edge.first.nodeID = std::move(first);
    edge.second.nodeID = std::move(second);
    edge.evidence = evidence;
    edge.confidence = confidence;
    edge.vlanID = vlanID;
    return edge;
}

} // namespace quillmont::testing_support
