/*
 * Grades how well a topology node is known and gives each grade its badge text and colour. The
 * grading tests the strongest evidence first and stops at the first match, so the order of the
 * tests is the ranking. Both mappings treat a value outside the enum like an unknown peer.
 */
#include "core/topology/TopologyNodeTrust.hpp"

namespace quillmont {

std::string_view label(TopologyNodeTrust trust) {
    switch (trust) {
    case TopologyNodeTrust::adapter:
        return "Lokaler Adapter";
    case TopologyNodeTrust::dcpVerified:
        return "DCP bestätigt";
    case TopologyNodeTrust::lldpConnected:
        return "LLDP verbunden";
    case TopologyNodeTrust::discovered:
        return "Netzwerkfund";
    case TopologyNodeTrust::unknown:
        return "Unbekannter Peer";
    }
    return "Unbekannter Peer";
}

SemanticColor color(TopologyNodeTrust trust) {
    switch (trust) {
    case TopologyNodeTrust::adapter:
        return SemanticColor::blue;
    case TopologyNodeTrust::dcpVerified:
        return SemanticColor::green;
    case TopologyNodeTrust::lldpConnected:
        return SemanticColor::cyan;
    case TopologyNodeTrust::discovered:
        return SemanticColor::orange;
    case TopologyNodeTrust::unknown:
        return SemanticColor::secondary;
    }
    return SemanticColor::secondary;
}

TopologyNodeTrust topologyNodeTrust(bool isHost, const profinet::ProfinetStation* station) {
    // Tested before the station, so a host node stays `adapter` whether or not a station comes
    // with it.
    if (isHost) {
        return TopologyNodeTrust::adapter;
    }
    if (station == nullptr) {
        return TopologyNodeTrust::unknown;
    }
    if (station->isConfigurationTargetVerified()) {
        return TopologyNodeTrust::dcpVerified;
    }
    // Only unverified stations get here; a verified one that also has ports is already
    // `dcpVerified`.
    if (!station->ports.empty()) {
        return TopologyNodeTrust::lldpConnected;
    }
    return TopologyNodeTrust::discovered;
}

} // namespace quillmont
