#pragma once

#include "core/topology/TopologyGeometry.hpp"
#include "core/topology/TopologyGraphViewState.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace quillmont {

/// Node positions by node id, in canvas coordinates.
using TopologyLayout = std::unordered_map<std::string, TopologyPoint>;

/// Horizontal distance of the layout's columns and vertical distance of the nodes in a column.
inline constexpr double topologyLayoutColumnSpacing = 330;
inline constexpr double topologyLayoutRowSpacing = 170;

/// The automatic layered layout of `nodes`, using only the `edges` whose two ends are among
/// them (undirected). Host nodes form the column at `center`; every other node reached from a
/// host lies in the column of its hop distance, the column sorted by name (letter case ignored,
/// digit runs by value, ties in list order) and centred vertically on `center`. Unreached nodes
/// follow in a grid of at most three columns right of the last layer. Every node id of `nodes`
/// gets a point; the same inputs always give the same points. Cost O((n + e) log(n + e)).
TopologyLayout topologyAutomaticLayout(const std::vector<profinet::ProfinetTopologyNode>& nodes,
                                       const std::vector<profinet::ProfinetTopologyEdge>& edges,
                                       TopologyPoint center = TopologyGraphConstants::canvasCenter);

} // namespace quillmont
