#pragma once

#include "core/topology/TopologyFilterChoices.hpp"
#include "station/ProfinetStation.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmont {

/// The edge filters: the evidence choice (`uncertain` passes edges below probable whatever
/// their evidence) and the VLAN choice (none passes all, topologyEdgesWithoutVLAN only edges
/// without a VLAN, any other value only that VLAN).
bool passesEdgeFilter(const profinet::ProfinetTopologyEdge& edge, TopologyEvidenceFilter evidence,
                      std::optional<uint16_t> vlanFilter);

/// The node filters: a host node always passes; a node without a station only while neither a
/// manufacturer nor a station status is chosen; a station must carry exactly the chosen vendor
/// name (letter case counts) and match the chosen status.
bool passesNodeFilter(const profinet::ProfinetTopologyNode& node,
                      const profinet::ProfinetStation* station,
                      const std::optional<std::string>& manufacturerFilter,
                      TopologyStationStatusFilter stationStatusFilter);

} // namespace quillmont
