#pragma once

#include "core/topology/TopologyFilterChoices.hpp"
#include "core/topology/TopologyGeometry.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quillmont {

/// The fixed measures of the topology canvas. The automatic layout centres on `canvasCenter`
/// without clamping; only dragging keeps nodes inside `canvasSize`.
namespace TopologyGraphConstants {
inline constexpr TopologySize canvasSize{12000, 8000};
inline constexpr TopologySize nodeSize{250, 150};
inline constexpr TopologyPoint canvasCenter{6000, 4000};
inline constexpr double minimumCanvasScale = 0.25;
inline constexpr double maximumCanvasScale = 2.5;
} // namespace TopologyGraphConstants

/// The `vlanFilter` value that passes only edges without a VLAN; no real VLAN has it (IEEE
/// 802.1Q VLAN IDs are 12 bits).
inline constexpr uint16_t topologyEdgesWithoutVLAN = 65535;

/// What the topology view owns itself and keeps while it exists, at its defaults on creation.
struct TopologyGraphViewState {
    /// Positions the user dragged nodes to, in canvas coordinates; they win over the layout.
    std::map<std::string, TopologyPoint> customPositions;
    /// A node's position when the drag in progress started.
    std::map<std::string, TopologyPoint> dragOrigins;
    /// Raised to rebuild the canvas after an automatic arrangement or a deleted saved view.
    int layoutRevision = 0;
    TopologyVisibility visibility = TopologyVisibility::connected;
    /// The vendor name a station must carry exactly; none passes every node.
    std::optional<std::string> manufacturerFilter;
    TopologyStationStatusFilter stationStatusFilter = TopologyStationStatusFilter::all;
    TopologyEvidenceFilter evidenceFilter = TopologyEvidenceFilter::all;
    /// None passes every edge, topologyEdgesWithoutVLAN only edges without a VLAN, any other
    /// value the edges of that VLAN.
    std::optional<uint16_t> vlanFilter;
    std::optional<std::string> selectedNodeID;
    double canvasScale = 1.0;
    /// The pan offset in screen points.
    TopologySize canvasOffset;
    /// `canvasOffset` when the background drag in progress started.
    std::optional<TopologySize> canvasDragOrigin;

    bool operator==(const TopologyGraphViewState&) const = default;
};

} // namespace quillmont
