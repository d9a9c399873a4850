#pragma once

#include "core/SemanticColor.hpp"
#include "station/ProfinetStation.hpp"

#include <array>
#include <string_view>

namespace quillmont {

/// How well a node of the topology is known, best first. Colours the node card's badge and the
/// legend, with the same label and colour in both.
enum class TopologyNodeTrust { adapter, dcpVerified, lldpConnected, discovered, unknown };

/// Every trust in legend order.
inline constexpr std::array allTopologyNodeTrusts{
    TopologyNodeTrust::adapter, TopologyNodeTrust::dcpVerified, TopologyNodeTrust::lldpConnected,
    TopologyNodeTrust::discovered, TopologyNodeTrust::unknown};

/// The German label ("Lokaler Adapter", "DCP bestätigt", "LLDP verbunden", "Netzwerkfund",
/// "Unbekannter Peer").
std::string_view label(TopologyNodeTrust trust);

/// blue, green, cyan, orange, and the secondary text colour for an unknown peer.
SemanticColor color(TopologyNodeTrust trust);

/// The trust of a node: the local adapter's node is `adapter`; a node without a station
/// `unknown`; a station DCP identified `dcpVerified`, one with LLDP ports `lldpConnected`, any
/// other `discovered`.
TopologyNodeTrust topologyNodeTrust(bool isHost, const profinet::ProfinetStation* station);

} // namespace quillmont
