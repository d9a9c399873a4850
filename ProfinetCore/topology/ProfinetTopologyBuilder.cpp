#include "topology/ProfinetTopologyBuilder.hpp"

#include "text/Text.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace profinet::ProfinetTopologyBuilder {

namespace {

constexpr std::size_t noStation = std::numeric_limits<std::size_t>::max();

/// Finds the station a reported neighbour is: the first station in list order, other than
/// the reporting one, that has a port whose chassis ID equals the neighbour's chassis ID, or a
/// port or DCP identity MAC equal to the neighbour's MAC, both ignoring letter case. In
/// PROFINET the chassis ID a device sends in LLDP is its station name, the same value
/// PDPortDataReal reports for the neighbour.
///
/// Scanning every station per neighbour would make a segment's build quadratic; the stations
/// are indexed once by both keys instead, each key listing its stations in ascending order.
class NeighbourIndex {
public:
    explicit NeighbourIndex(const std::vector<ProfinetStation>& stations) : stations(stations) {
        byChassisID.reserve(stations.size() * 2);
        byMAC.reserve(stations.size() * 4);
        for (std::size_t index = 0; index < stations.size(); ++index) {
            const ProfinetStation& station = stations[index];
            for (const ProfinetPort& port : station.ports) {
                if (port.chassisID) {
                    add(byChassisID, *port.chassisID, index);
                }
                add(byMAC, port.macAddress, index);
            }
            if (station.interfaceIdentity) {
                add(byMAC, station.interfaceIdentity->macAddress, index);
            }
        }
    }

    /// The index of the matching station, or noStation.
    std::size_t match(const ProfinetRPCPortPeer& peer, const std::string& reportingID) const {
        std::size_t best = noStation;
        if (peer.peerChassisID) {
            best = std::min(best, firstOther(byChassisID, *peer.peerChassisID, reportingID));
        }
        if (peer.peerMACAddress) {
            best = std::min(best, firstOther(byMAC, *peer.peerMACAddress, reportingID));
        }
        return best;
    }

private:
    using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

    static void add(Index& index, const std::string& key, std::size_t station) {
        auto& list = index[text::caseInsensitiveKey(key)];
        // Stations are added in ascending order, so a repeat can only be the last entry.
        if (list.empty() || list.back() != station) {
            list.push_back(station);
        }
    }

    std::size_t firstOther(const Index& index, const std::string& key,
                           const std::string& reportingID) const {
        const auto entry = index.find(text::caseInsensitiveKey(key));
        if (entry == index.end()) {
            return noStation;
        }
        // A station never matches a neighbour it reports itself (compared by id, as ids are
        // what the links name).
        for (const std::size_t station : entry->second) {
            if (stations[station].id != reportingID) {
                return station;
            }
        }
        return noStation;
    }

    const std::vector<ProfinetStation>& stations;
    Index byChassisID;
    Index byMAC;
};

ProfinetTopologyNode hostNode(const ProfinetDCPNetworkInterface& interface) {
    ProfinetTopologyNode node;
    node.id = "host-" + interface.name;
    node.name = interface.displayTitle();
    if (interface.macAddress) {
        node.macAddresses.push_back(*interface.macAddress);
    }
    node.ipAddress = interface.primaryIPv4Address();
    node.isHost = true;
    return node;
}

ProfinetTopologyNode stationNode(const ProfinetStation& station) {
    std::set<std::string> macAddresses;
    for (const ProfinetPort& port : station.ports) {
        macAddresses.insert(port.macAddress);
    }
    ProfinetTopologyNode node;
    node.id = station.id;
    node.stationID = station.id;
    node.name = station.displayName;
    if (station.interfaceIdentity) {
        macAddresses.insert(station.interfaceIdentity->macAddress);
        node.ipAddress = station.interfaceIdentity->ipAddress;
    }
    node.macAddresses.assign(macAddresses.begin(), macAddresses.end());
    node.deviceType = station.deviceType;
    return node;
}

/// "rpc-peer-" and the neighbour's chassis ID, else its MAC, else "unknown", lower-cased with
/// ":" turned into "-".
std::string rpcPeerNodeID(const ProfinetRPCPortPeer& peer) {
    std::string key =
        text::lowercased(peer.peerChassisID.value_or(peer.peerMACAddress.value_or("unknown")));
    std::replace(key.begin(), key.end(), ':', '-');
    return "rpc-peer-" + key;
}

ProfinetTopologyNode rpcPeerNode(const ProfinetRPCPortPeer& peer, std::string id) {
    ProfinetTopologyNode node;
    node.id = std::move(id);
    node.name =
        peer.peerChassisID.value_or(peer.peerMACAddress.value_or("Unbekannter PROFINET-Peer"));
    if (peer.peerMACAddress) {
        node.macAddresses.push_back(*peer.peerMACAddress);
    }
    return node;
}

const ProfinetPort* localPort(const ProfinetStation& station,
                              const std::optional<std::string>& ownPortID) {
    const auto port =
        std::find_if(station.ports.begin(), station.ports.end(),
                     [&](const ProfinetPort& candidate) { return candidate.portID == ownPortID; });
    return port == station.ports.end() ? nullptr : &*port;
}

/// The station's port records (none when the map has no entry for it).
const std::vector<ProfinetRPCPortRecord>* portRecords(const ProfinetRPCPortRecordsByStation& map,
                                                      const ProfinetStation& station) {
    const auto records = map.find(station.id);
    return records == map.end() ? nullptr : &records->second;
}

} // namespace

ProfinetTopologySnapshot build(const std::vector<ProfinetStation>& stations,
                               const ProfinetDCPNetworkInterface& interface,
                               const ProfinetRPCPortRecordsByStation& rpcPortRecordsByStation,
                               Date now) {
    ProfinetTopologySnapshot snapshot;
    snapshot.schemaVersion = ProfinetTopologySnapshot::currentSchemaVersion;
    snapshot.capturedAt = now;
    snapshot.interfaceName = interface.name;

    // Room for every vertex and link there can be, so that neither list moves while the
    // identifier sets below look into its elements.
    std::size_t portCount = 0;
    std::size_t peerCount = 0;
    for (const ProfinetStation& station : stations) {
        portCount += station.ports.size();
        if (const auto* records = portRecords(rpcPortRecordsByStation, station)) {
            for (const ProfinetRPCPortRecord& record : *records) {
                peerCount += record.portData ? record.portData->peers.size() : 0;
            }
        }
    }
    snapshot.nodes.reserve(1 + stations.size() + peerCount);
    snapshot.edges.reserve(portCount + peerCount);

    snapshot.nodes.push_back(hostNode(interface));
    const std::string hostID = snapshot.nodes.front().id;
    const ProfinetTopologyEndpoint hostEnd{hostID, interface.name, interface.macAddress};

    // Every station port seen in LLDP on the host's adapter is drawn as a direct link from the
    // host; how the devices link among themselves only their RPC port data tell.
    for (const ProfinetStation& station : stations) {
        snapshot.nodes.push_back(stationNode(station));
        const auto confidence = station.interfaceIdentity ? ProfinetIdentityConfidence::probable
                                                          : ProfinetIdentityConfidence::possible;
        for (const ProfinetPort& port : station.ports) {
            snapshot.edges.push_back(ProfinetTopologyEdge{
                hostID + "--" + station.id + "--" + port.id(),
                hostEnd,
                {station.id, port.portID, port.macAddress},
                port.vlanID,
                ProfinetTopologyEvidence::lldp,
                confidence,
                port.lastSeen,
            });
        }
    }

    // The identifiers of the vertices and links so far, viewing into the two lists.
    std::unordered_set<std::string_view> nodeIDs(snapshot.nodes.capacity());
    for (const ProfinetTopologyNode& node : snapshot.nodes) {
        nodeIDs.insert(node.id);
    }
    std::unordered_set<std::string_view> edgeIDs(snapshot.edges.capacity());
    for (const ProfinetTopologyEdge& edge : snapshot.edges) {
        edgeIDs.insert(edge.id);
    }
    const NeighbourIndex neighbours(stations);

    for (const ProfinetStation& station : stations) {
        const auto* records = portRecords(rpcPortRecordsByStation, station);
        if (records == nullptr) {
            continue;
        }
        for (const ProfinetRPCPortRecord& record : *records) {
            if (!record.portData) {
                continue;
            }
            const ProfinetRPCPortDataReal& portData = *record.portData;
            const ProfinetPort* port = localPort(station, portData.ownPortID);
            const std::string ownPort = portData.ownPortID ? *portData.ownPortID : record.id();
            for (const ProfinetRPCPortPeer& peer : portData.peers) {
                std::string neighbourID;
                ProfinetIdentityConfidence confidence = ProfinetIdentityConfidence::probable;
                if (const std::size_t match = neighbours.match(peer, station.id);
                    match != noStation) {
                    neighbourID = stations[match].id;
                } else {
                    neighbourID = rpcPeerNodeID(peer);
                    confidence = ProfinetIdentityConfidence::possible;
                    if (!nodeIDs.contains(neighbourID)) {
                        snapshot.nodes.push_back(rpcPeerNode(peer, neighbourID));
                        nodeIDs.insert(snapshot.nodes.back().id);
                    }
                }
                std::string edgeID = "rpc-" + station.id + "-" + ownPort + "-" + neighbourID + "-" +
                                     peer.peerPortID.value_or("peer");
                if (edgeIDs.contains(edgeID)) {
                    continue;
                }
                snapshot.edges.push_back(ProfinetTopologyEdge{
                    std::move(edgeID),
                    {station.id, portData.ownPortID,
                     port ? std::optional(port->macAddress) : std::nullopt},
                    {std::move(neighbourID), peer.peerPortID, peer.peerMACAddress},
                    port ? port->vlanID : std::nullopt,
                    ProfinetTopologyEvidence::rpc,
                    confidence,
                    now,
                });
                edgeIDs.insert(snapshot.edges.back().id);
            }
        }
    }
    return snapshot;
}

} // namespace profinet::ProfinetTopologyBuilder
