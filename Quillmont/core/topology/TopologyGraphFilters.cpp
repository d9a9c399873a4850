/*
 * Tests single edges and nodes against the filters chosen in the topology view. Both functions
 * depend on their arguments alone, and an item must satisfy both of its criteria. The visibility
 * choice is not applied here.
 */
#include "core/topology/TopologyGraphFilters.hpp"

#include "core/topology/TopologyGraphViewState.hpp"

namespace quillmont {

using profinet::ProfinetIdentityConfidence;
using profinet::ProfinetTopologyEvidence;

bool passesEdgeFilter(const profinet::ProfinetTopologyEdge& edge, TopologyEvidenceFilter evidence,
                      std::optional<uint16_t> vlanFilter) {
    switch (evidence) {
    case TopologyEvidenceFilter::all:
        break;
    case TopologyEvidenceFilter::lldp:
        if (edge.evidence != ProfinetTopologyEvidence::lldp) {
            return false;
        }
        break;
    case TopologyEvidenceFilter::rpc:
        if (edge.evidence != ProfinetTopologyEvidence::rpc) {
            return false;
        }
        break;
    case TopologyEvidenceFilter::uncertain:
        // Needs the confidence values to be ordered from weak to strong. An LLDP edge below
        // probable passes under `lldp` as well as under `uncertain`.
        if (edge.confidence >= ProfinetIdentityConfidence::probable) {
            return false;
        }
        break;
    }
    if (!vlanFilter) {
        return true;
    }
    if (*vlanFilter == topologyEdgesWithoutVLAN) {
        return !edge.vlanID.has_value();
    }
    // The filter holds a value here, so an edge without a VLAN compares unequal: filter 10 passes
    // VLAN 10 but neither VLAN 20 nor none.
    return edge.vlanID == vlanFilter;
}

bool passesNodeFilter(const profinet::ProfinetTopologyNode& node,
                      const profinet::ProfinetStation* station,
                      const std::optional<std::string>& manufacturerFilter,
                      TopologyStationStatusFilter stationStatusFilter) {
    if (node.isHost) {
        return true;
    }
    // With no station there is nothing to compare, so even `unresolved` hides the node.
    if (station == nullptr) {
        return !manufacturerFilter && stationStatusFilter == TopologyStationStatusFilter::all;
    }
    if (manufacturerFilter && station->vendorName != manufacturerFilter) {
        return false;
    }
    switch (stationStatusFilter) {
    case TopologyStationStatusFilter::all:
        return true;
    case TopologyStationStatusFilter::verified:
        return station->isConfigurationTargetVerified();
    case TopologyStationStatusFilter::unresolved:
        return !station->isConfigurationTargetVerified();
    }
    return true;
}

} // namespace quillmont
