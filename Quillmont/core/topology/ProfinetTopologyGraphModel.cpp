/*
 * Derives what the topology view shows from a snapshot, a station list, a device list and the
 * filters in `viewState`. Results are computed afresh on each call; only the lookup from station
 * id to list position is kept, and it is rebuilt whenever the station list is replaced. Filtering
 * runs in a fixed order: edges first, then the node ids those edges connect, then the nodes, and
 * last the edges whose two ends both remain. Station lookups return pointers into the model's own
 * list, while device lookups return copies.
 */
#include "core/topology/ProfinetTopologyGraphModel.hpp"

#include "core/topology/TopologyGraphFilters.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace quillmont {

using profinet::ProfinetDCPDevice;
using profinet::ProfinetStation;
using profinet::ProfinetTopologyEdge;
using profinet::ProfinetTopologyNode;

namespace {

// Comparing the lengths first settles most mismatches without lowercasing either text. Only letter
// case is forgiven: "00:1B" equals "00:1b", but "00-1B" does not.
bool equalIgnoringASCIICase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           profinet::text::asciiLowercased(left) == profinet::text::asciiLowercased(right);
}

} // namespace

ProfinetTopologyGraphModel::ProfinetTopologyGraphModel(profinet::ProfinetTopologySnapshot snapshot,
                                                       std::vector<ProfinetStation> stations,
                                                       std::vector<ProfinetDCPDevice> devices,
                                                       std::string workspaceID,
                                                       bool isPerformingAction)
    : snapshotValue(std::move(snapshot)), stationList(std::move(stations)),
      deviceList(std::move(devices)), workspace(std::move(workspaceID)),
      performingAction(isPerformingAction) {
    // The index is built from `stationList`, so this has to run after the member has taken over
    // the argument.
    indexStations();
}

// Leaves `viewState` alone, so filters and custom positions carry over to the new snapshot.
void ProfinetTopologyGraphModel::setSnapshot(profinet::ProfinetTopologySnapshot snapshot) {
    snapshotValue = std::move(snapshot);
}

void ProfinetTopologyGraphModel::setStations(std::vector<ProfinetStation> stations) {
    stationList = std::move(stations);
    // Without the rebuild, the stored positions would still describe the old list and could name
    // another station or run past the end.
    indexStations();
}

void ProfinetTopologyGraphModel::setDevices(std::vector<ProfinetDCPDevice> devices) {
    deviceList = std::move(devices);
}

void ProfinetTopologyGraphModel::setWorkspaceID(std::string workspaceID) {
    workspace = std::move(workspaceID);
}

void ProfinetTopologyGraphModel::setIsPerformingAction(bool isPerformingAction) {
    performingAction = isPerformingAction;
}

void ProfinetTopologyGraphModel::indexStations() {
    stationIndexByID.clear();
    stationIndexByID.reserve(stationList.size());
    for (std::size_t index = 0; index < stationList.size(); ++index) {
        // `emplace` leaves an existing entry untouched, which is what makes the first of two equal
        // ids win: ids A, B, A give A→0 and B→1. Positions are stored instead of pointers, so the
        // index also holds in a copy of the model.
        stationIndexByID.emplace(stationList[index].id, index);
    }
}

const ProfinetStation*
ProfinetTopologyGraphModel::station(const std::optional<std::string>& stationID) const {
    if (!stationID) {
        return nullptr;
    }
    const auto entry = stationIndexByID.find(*stationID);
    // The pointer refers to an element of `stationList` and must not be kept across `setStations`.
    return entry == stationIndexByID.end() ? nullptr : &stationList[entry->second];
}

const ProfinetStation*
ProfinetTopologyGraphModel::stationOf(const ProfinetTopologyNode& node) const {
    return station(node.stationID);
}

std::vector<std::string> ProfinetTopologyGraphModel::manufacturers() const {
    std::vector<std::string> names;
    // The views refer to the strings inside `stationList`, which stay put during the loop. Views
    // into `names` would dangle once that vector grew and moved its strings.
    std::unordered_set<std::string_view> seen;
    for (const ProfinetStation& candidate : stationList) {
        if (candidate.vendorName && seen.insert(*candidate.vendorName).second) {
            names.push_back(*candidate.vendorName);
        }
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        // `std::move` is only a cast here; the name is moved from when the pair is constructed,
        // after the key has been computed from it.
        keyed.emplace_back(profinet::text::naturalSortKeyIgnoringCase(name), std::move(name));
    }
    // Names with equal keys keep the order in which the stations first mentioned them.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    names.clear();
    for (auto& [key, name] : keyed) {
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<uint16_t> ProfinetTopologyGraphModel::vlanIDs() const {
    // The set both removes duplicates and sorts: edges with VLANs 20, none, 10, 20 give 10, 20.
    std::set<uint16_t> ids;
    for (const ProfinetTopologyEdge& edge : snapshotValue.edges) {
        if (edge.vlanID) {
            ids.insert(*edge.vlanID);
        }
    }
    return {ids.begin(), ids.end()};
}

std::optional<ProfinetDCPDevice>
ProfinetTopologyGraphModel::findConfigurationDevice(const ProfinetStation& station) const {
    if (!station.interfaceIdentity) {
        return std::nullopt;
    }
    const std::string& identityMAC = station.interfaceIdentity->macAddress;
    for (const ProfinetDCPDevice& device : deviceList) {
        if (equalIgnoringASCIICase(device.macAddress, identityMAC)) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<ProfinetDCPDevice>
ProfinetTopologyGraphModel::findRepresentativeDevice(const ProfinetStation& station) const {
    // A match on the identity MAC takes precedence over any port or observation match, even if
    // another device comes earlier in the list.
    if (auto device = findConfigurationDevice(station)) {
        return device;
    }
    // Exact texts here: these MACs come from frames and were never folded.
    std::unordered_set<std::string_view> addresses;
    // The set holds views into `station`, which outlives this call's use of them.
    for (const auto& port : station.ports) {
        addresses.insert(port.macAddress);
    }
    for (const auto& observation : station.observations) {
        addresses.insert(observation.sourceMAC);
    }
    if (addresses.empty()) {
        return std::nullopt;
    }
    // The device list decides which match wins, not the order of the ports: with ports P1, P2 and
    // devices P2, P1, the device P2 is returned.
    for (const ProfinetDCPDevice& device : deviceList) {
        if (addresses.contains(device.macAddress)) {
            return device;
        }
    }
    return std::nullopt;
}

std::vector<ProfinetTopologyEdge> ProfinetTopologyGraphModel::filteredEdges() const {
    std::vector<ProfinetTopologyEdge> edges;
    for (const ProfinetTopologyEdge& edge : snapshotValue.edges) {
        if (passesEdgeFilter(edge, viewState.evidenceFilter, viewState.vlanFilter)) {
            edges.push_back(edge);
        }
    }
    return edges;
}

std::unordered_set<std::string> ProfinetTopologyGraphModel::connectedNodeIDs() const {
    // Runs the edge filters again; `visibleGraph` calls `connectedThrough` directly with the edges
    // it already has.
    return connectedThrough(filteredEdges());
}

std::unordered_set<std::string>
ProfinetTopologyGraphModel::connectedThrough(const std::vector<ProfinetTopologyEdge>& edges) const {
    std::unordered_set<std::string> ids;
    // Hosts count as connected even without an edge, so `connected` visibility alone does not hide
    // them.
    for (const ProfinetTopologyNode& node : snapshotValue.nodes) {
        if (node.isHost) {
            ids.insert(node.id);
        }
    }
    // Edge ends are added without checking that the snapshot has such a node, so the set can hold
    // ids that belong to none.
    for (const ProfinetTopologyEdge& edge : edges) {
        ids.insert(edge.first.nodeID);
        ids.insert(edge.second.nodeID);
    }
    return ids;
}

TopologyVisibleGraph ProfinetTopologyGraphModel::visibleGraph() const {
    TopologyVisibleGraph graph;
    graph.filteredEdges = filteredEdges();
    graph.connectedNodeIDs = connectedThrough(graph.filteredEdges);

    // These views point into the snapshot's nodes, not into `graph.visibleNodes`, whose strings
    // may move as it grows.
    std::unordered_set<std::string_view> visibleIDs;
    for (const ProfinetTopologyNode& node : snapshotValue.nodes) {
        // Connection is judged before the node filters. If A's only edge leads to B and the
        // manufacturer filter hides B, A still shows, without an edge.
        if (viewState.visibility == TopologyVisibility::connected &&
            !graph.connectedNodeIDs.contains(node.id)) {
            continue;
        }
        if (!passesNodeFilter(node, stationOf(node), viewState.manufacturerFilter,
                              viewState.stationStatusFilter)) {
            continue;
        }
        graph.visibleNodes.push_back(node);
        visibleIDs.insert(node.id);
    }

    for (const ProfinetTopologyEdge& edge : graph.filteredEdges) {
        if (visibleIDs.contains(edge.first.nodeID) && visibleIDs.contains(edge.second.nodeID)) {
            graph.visibleEdges.push_back(edge);
        }
    }
    return graph;
}

std::vector<ProfinetTopologyNode> ProfinetTopologyGraphModel::visibleNodes() const {
    // Builds the whole graph and keeps one part; a caller that needs both nodes and edges gets
    // them from a single `visibleGraph` call.
    return visibleGraph().visibleNodes;
}

std::vector<ProfinetTopologyEdge> ProfinetTopologyGraphModel::visibleEdges() const {
    return visibleGraph().visibleEdges;
}

TopologyNodeTrust ProfinetTopologyGraphModel::trust(const ProfinetTopologyNode& node) const {
    // A node without a known station passes a null pointer on, leaving the host flag as the only
    // information.
    return topologyNodeTrust(node.isHost, stationOf(node));
}

TopologyPoint ProfinetTopologyGraphModel::position(const std::string& nodeID,
                                                   const TopologyLayout& layout) const {
    // A custom position wins even when `layout` has an entry for the node. Nodes found in neither
    // map all land on the same centre point.
    if (const auto custom = viewState.customPositions.find(nodeID);
        custom != viewState.customPositions.end()) {
        return custom->second;
    }
    if (const auto automatic = layout.find(nodeID); automatic != layout.end()) {
        return automatic->second;
    }
    return TopologyGraphConstants::canvasCenter;
}

} // namespace quillmont
