#pragma once

#include "core/topology/TopologyAutomaticLayout.hpp"
#include "core/topology/TopologyGraphViewState.hpp"
#include "core/topology/TopologyNodeTrust.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillmont {

/// What the filters leave of a snapshot, computed in one pass.
struct TopologyVisibleGraph {
    /// The snapshot's edges that pass the edge filters, in snapshot order.
    std::vector<profinet::ProfinetTopologyEdge> filteredEdges;
    /// Host nodes and both ends of every filtered edge; the node filters take no part.
    std::unordered_set<std::string> connectedNodeIDs;
    /// The snapshot's nodes in order, restricted to connected ones under `connected`
    /// visibility, then to those passing the node filters.
    std::vector<profinet::ProfinetTopologyNode> visibleNodes;
    /// The filtered edges both of whose ends are visible, in order.
    std::vector<profinet::ProfinetTopologyEdge> visibleEdges;
};

/// The data of the topology view: its inputs (snapshot, stations, devices, the workspace its
/// view is saved under, the application's busy flag), its own view state, and every value the
/// canvas, menus, legend, inspector and node cards derive from them. Plain C++; the view
/// layer adds the callbacks and drawing.
class ProfinetTopologyGraphModel {
public:
    ProfinetTopologyGraphModel() = default;
    ProfinetTopologyGraphModel(profinet::ProfinetTopologySnapshot snapshot,
                               std::vector<profinet::ProfinetStation> stations,
                               std::vector<profinet::ProfinetDCPDevice> devices,
                               std::string workspaceID, bool isPerformingAction);

    const profinet::ProfinetTopologySnapshot& snapshot() const { return snapshotValue; }
    const std::vector<profinet::ProfinetStation>& stations() const { return stationList; }
    const std::vector<profinet::ProfinetDCPDevice>& devices() const { return deviceList; }
    const std::string& workspaceID() const { return workspace; }
    bool isPerformingAction() const { return performingAction; }

    void setSnapshot(profinet::ProfinetTopologySnapshot snapshot);
    void setStations(std::vector<profinet::ProfinetStation> stations);
    void setDevices(std::vector<profinet::ProfinetDCPDevice> devices);
    void setWorkspaceID(std::string workspaceID);
    void setIsPerformingAction(bool isPerformingAction);

    /// The view's own state, at its defaults until the view restores or changes it.
    TopologyGraphViewState viewState;

    /// The station with this id; none for no id or an id no station has. With two stations of
    /// one id the first wins.
    const profinet::ProfinetStation* station(const std::optional<std::string>& stationID) const;
    /// The station of a node (through its `stationID`), or none.
    const profinet::ProfinetStation* stationOf(const profinet::ProfinetTopologyNode& node) const;

    /// The distinct vendor names of the stations, in the order users read names (letter case
    /// ignored, digit runs by value); names that differ only in letter case stay separate.
    std::vector<std::string> manufacturers() const;
    /// The distinct VLAN ids of the snapshot's edges, ascending.
    std::vector<uint16_t> vlanIDs() const;

    /// The device a DCP Set goes to: the first device whose MAC equals the station's identity
    /// MAC ignoring letter case; none without an identity.
    std::optional<profinet::ProfinetDCPDevice>
    findConfigurationDevice(const profinet::ProfinetStation& station) const;
    /// The device refresh, signal and RPC read go to: the configuration device, else the first
    /// device whose MAC is exactly one of the station's port or observation source MACs.
    std::optional<profinet::ProfinetDCPDevice>
    findRepresentativeDevice(const profinet::ProfinetStation& station) const;

    /// The filters of `viewState` applied to the snapshot.
    TopologyVisibleGraph visibleGraph() const;
    std::vector<profinet::ProfinetTopologyEdge> filteredEdges() const;
    std::unordered_set<std::string> connectedNodeIDs() const;
    std::vector<profinet::ProfinetTopologyNode> visibleNodes() const;
    std::vector<profinet::ProfinetTopologyEdge> visibleEdges() const;

    /// The trust of a node, from its host flag and station.
    TopologyNodeTrust trust(const profinet::ProfinetTopologyNode& node) const;

    /// Where a node is drawn: its custom position, else its entry in `layout`, else the
    /// canvas centre.
    TopologyPoint position(const std::string& nodeID, const TopologyLayout& layout) const;

private:
    void indexStations();
    /// Host nodes and the ends of `edges`.
    std::unordered_set<std::string>
    connectedThrough(const std::vector<profinet::ProfinetTopologyEdge>& edges) const;

    profinet::ProfinetTopologySnapshot snapshotValue;
    std::vector<profinet::ProfinetStation> stationList;
    std::vector<profinet::ProfinetDCPDevice> deviceList;
    std::string workspace;
    bool performingAction = false;
    /// Position in `stationList` by station id.
    std::unordered_map<std::string, std::size_t> stationIndexByID;
};

} // namespace quillmont
