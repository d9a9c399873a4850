// The builder finds a reported neighbour's station through indexes. This test keeps a plain
// walk of the matching rules beside it, scanning every station per neighbour and every vertex
// and link per new identifier, and checks that both give the same graph on random plants.

#include "text/Text.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace profinet {
namespace {

using namespace topologytest;

// A neighbour matches when its chassis ID equals that of some port, or its MAC equals that of some
// port or of the interface. Letter case is ignored, so PLC-1 finds plc-1. A value missing on
// either side matches nothing, so two absent chassis IDs do not count as equal.
bool matches(const ProfinetStation& candidate, const ProfinetStation& reporting,
             const ProfinetRPCPortPeer& neighbour) {
    // A station is never its own neighbour, even if the peer it reports carries one of its own
    // MACs.
    if (candidate.id == reporting.id) {
        return false;
    }
    for (const auto& port : candidate.ports) {
        if (port.chassisID && neighbour.peerChassisID &&
            text::equalsIgnoringCase(*port.chassisID, *neighbour.peerChassisID)) {
            return true;
        }
        if (neighbour.peerMACAddress &&
            text::equalsIgnoringCase(*neighbour.peerMACAddress, port.macAddress)) {
            return true;
        }
    }
    return candidate.interfaceIdentity && neighbour.peerMACAddress &&
           text::equalsIgnoringCase(*neighbour.peerMACAddress,
                                    candidate.interfaceIdentity->macAddress);
}

// Appends the host first, then the stations with one link per port, and last the links from RPC
// records together with nodes for peers that no station matches. It favours plain loops over
// speed, so that the rules can be read directly.
ProfinetTopologySnapshot walk(const std::vector<ProfinetStation>& stations,
                              const ProfinetDCPNetworkInterface& interface,
                              const ProfinetRPCPortRecordsByStation& records, Date now) {
    ProfinetTopologySnapshot snapshot;
    snapshot.capturedAt = now;
    snapshot.interfaceName = interface.name;
    const std::string hostID = "host-" + interface.name;
    snapshot.nodes.push_back({hostID, std::nullopt, interface.displayTitle(),
                              interface.macAddress ? std::vector{*interface.macAddress}
                                                   : std::vector<std::string>{},
                              interface.primaryIPv4Address(), std::nullopt, true});
    for (const auto& station : stations) {
        // The set sorts the MACs and drops repeats, so an interface MAC that is also a port MAC is
        // listed once.
        std::set<std::string> macs;
        for (const auto& port : station.ports) {
            macs.insert(port.macAddress);
        }
        if (station.interfaceIdentity) {
            macs.insert(station.interfaceIdentity->macAddress);
        }
        snapshot.nodes.push_back({station.id, station.id, station.displayName,
                                  {macs.begin(), macs.end()},
                                  station.interfaceIdentity ? station.interfaceIdentity->ipAddress
                                                            : std::nullopt,
                                  station.deviceType, false});
        // Each port gets a link to the host. On an interface named eth1, port-001 of s0 gives
        // host-eth1--s0--, then the MAC, then -port-001. A port without an ID ends in -port.
        // Confidence drops from probable to possible when the station has no interface identity.
        for (const auto& port : station.ports) {
            snapshot.edges.push_back(
                {hostID + "--" + station.id + "--" + port.macAddress + "-" +
                     port.portID.value_or("port"),
                 {hostID, interface.name, interface.macAddress},
                 {station.id, port.portID, port.macAddress},
                 port.vlanID,
                 ProfinetTopologyEvidence::lldp,
                 station.interfaceIdentity ? ProfinetIdentityConfidence::probable
                                           : ProfinetIdentityConfidence::possible,
                 port.lastSeen});
        }
    }
    // The loop runs over stations, not over the records, so records filed under an unknown station
    // id add nothing, and links appear in station order.
    for (const auto& station : stations) {
        if (!records.contains(station.id)) {
            continue;
        }
        for (const auto& record : records.at(station.id)) {
            if (!record.portData) {
                continue;
            }
            // Takes the first port whose ID equals the reported one. Two absent IDs compare equal,
            // so a record without an own port ID picks the first port that has none. If nothing
            // fits, the pointer stays null and the link carries neither a local MAC nor a VLAN.
            const ProfinetPort* local = nullptr;
            for (const auto& port : station.ports) {
                if (port.portID == record.portData->ownPortID) {
                    local = &port;
                    break;
                }
            }
            for (const auto& neighbour : record.portData->peers) {
                std::string neighbourID;
                auto confidence = ProfinetIdentityConfidence::probable;
                // The first matching station in list order wins, whichever rule it matched by. If
                // s1 fits by MAC and s2 by chassis ID, the result is s1; an index has to keep this
                // precedence.
                const auto match = std::find_if(stations.begin(), stations.end(), [&](auto& s) {
                    return matches(s, station, neighbour);
                });
                if (match != stations.end()) {
                    neighbourID = match->id;
                } else {
                    // The chassis ID comes before the MAC, and the word unknown stands in for
                    // both. With the MAC 00:0E:8C:00:00:01 alone, the node becomes
                    // rpc-peer-00-0e-8c-00-00-01. Lower-casing lets PLC-1 and plc-1 share one
                    // node.
                    std::string key = text::lowercased(neighbour.peerChassisID.value_or(
                        neighbour.peerMACAddress.value_or("unknown")));
                    std::replace(key.begin(), key.end(), ':', '-');
                    neighbourID = "rpc-peer-" + key;
                    confidence = ProfinetIdentityConfidence::possible;
                    // A later peer with the same key reuses the existing node, which keeps the
                    // title and MAC of the first. Peers that report neither chassis ID nor MAC all
                    // end up in one node.
                    if (std::none_of(snapshot.nodes.begin(), snapshot.nodes.end(),
                                     [&](auto& node) { return node.id == neighbourID; })) {
                        snapshot.nodes.push_back(
                            {neighbourID, std::nullopt,
                             neighbour.peerChassisID.value_or(neighbour.peerMACAddress.value_or(
                                 "Unbekannter PROFINET-Peer")),
                             neighbour.peerMACAddress ? std::vector{*neighbour.peerMACAddress}
                                                      : std::vector<std::string>{},
                             std::nullopt, std::nullopt, false});
                    }
                }
                // The id starts with the reporting station, so a cable reported from both ends
                // gives two links. For example, s0 seeing plc-1 unmatched gives
                // rpc-s0-port-001-rpc-peer-plc-1-port-002.
                const std::string id = "rpc-" + station.id + "-" +
                                       record.portData->ownPortID.value_or(record.id()) + "-" +
                                       neighbourID + "-" + neighbour.peerPortID.value_or("peer");
                // A repeated id is skipped, so the first report decides the link's MAC and VLAN.
                if (std::any_of(snapshot.edges.begin(), snapshot.edges.end(),
                                [&](auto& edge) { return edge.id == id; })) {
                    continue;
                }
                snapshot.edges.push_back(
                    {id,
                     {station.id, record.portData->ownPortID,
                      local ? std::optional(local->macAddress) : std::nullopt},
                     {neighbourID, neighbour.peerPortID, neighbour.peerMACAddress},
                     local ? local->vlanID : std::nullopt,
                     ProfinetTopologyEvidence::rpc,
                     confidence,
                     now});
            }
        }
    }
    return snapshot;
}

/// Small alphabets, so that names, MACs and port IDs collide often, in varying letter case.
class RandomPlant {
public:
    // A seed repeats the same plant within one build. Another compiler or standard library may
    // produce a different one, because the distribution's algorithm and the order in which
    // arguments are evaluated are not fixed by the language.
    explicit RandomPlant(unsigned seed) : random(seed) {}

    std::string mac() {
        // Only the last digit varies, so there are 16 addresses, and about a quarter of the
        // results are upper-cased. Collisions between stations and peers are therefore common.
        std::string text = "00:0e:8c:00:00:0" + std::string(1, "0123456789abcdef"[pick(16)]);
        return pick(4) == 0 ? text::uppercased(text) : text;
    }
    std::optional<std::string> name() {
        if (pick(3) == 0) {
            return std::nullopt;
        }
        // Ignoring case, the seven spellings make four names. The accented pair and the sharp s
        // need real Unicode folding, which an index keyed on ASCII lower case would miss.
        const char* names[] = {"plc-1", "PLC-1", "switch", "io-\u00c4", "io-\u00e4", "Stra\u00dfe", "strasse"};
        return names[pick(7)];
    }
    std::optional<std::string> portID() {
        if (pick(4) == 0) {
            return std::nullopt;
        }
        return "port-00" + std::to_string(pick(3));
    }

    std::vector<ProfinetStation> stations() {
        std::vector<ProfinetStation> result;
        // The count runs from 0 to 7, so plants without any station occur too.
        const std::size_t count = pick(8);
        for (std::size_t index = 0; index < count; ++index) {
            std::vector<ProfinetPort> ports;
            std::set<std::string> portIdentities;
            for (std::size_t portIndex = pick(4); portIndex > 0; --portIndex) {
                ProfinetPort candidate = port(mac(), portID(), name(),
                                              pick(2) ? std::optional<uint16_t>(pick(3)) : std::nullopt,
                                              double(pick(100)));
                // A port whose identity already exists in the station is dropped. The port links
                // in walk() are added without a check for repeats, so duplicates here would give
                // links with the same id.
                if (portIdentities.insert(candidate.id()).second) {
                    ports.push_back(candidate);
                }
            }
            // Ids are s0, s1 and so on. records() relies on this numbering to file its lists under
            // the same stations.
            result.push_back(station("s" + std::to_string(index), ports,
                                     pick(2) ? std::optional(mac()) : std::nullopt, "10.0.0.1"));
        }
        return result;
    }

    ProfinetRPCPortRecordsByStation records(const std::vector<ProfinetStation>& stations) {
        ProfinetRPCPortRecordsByStation result;
        for (std::size_t index = 0; index <= stations.size(); ++index) {
            // One list more than there are stations: records of an unknown station.
            const std::string id = "s" + std::to_string(index);
            // A count of 0 never touches the map, so that station has no entry at all, which
            // differs from having an empty list.
            for (std::size_t count = pick(4); count > 0; --count) {
                std::vector<ProfinetRPCPortPeer> peers;
                for (std::size_t peerCount = pick(3); peerCount > 0; --peerCount) {
                    peers.push_back(peer(name(), pick(3) ? std::optional(mac()) : std::nullopt,
                                         portID()));
                }
                auto record = portRecord(portID(), peers, uint16_t(1 + pick(3)));
                // About one record in six loses its port data and must add nothing to the graph.
                if (pick(6) == 0) {
                    record.portData.reset();
                }
                result[id].push_back(record);
            }
        }
        return result;
    }

private:
    std::size_t pick(std::size_t bound) {
        // Both ends of the distribution are inclusive, hence bound - 1. The bound must be at least
        // 1, since 0 would wrap around to the largest value.
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    }
    std::mt19937 random;
};

TEST(ProfinetTopologyBuilder, IndexedMatchingGivesThePlainWalksGraph) {
    // Counts the RPC links of each kind over all seeds. Without these totals, a change to the
    // generator could leave one outcome almost untested while the graphs still agreed.
    std::size_t matched = 0;
    std::size_t unmatched = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomPlant plant(seed);
        const auto stations = plant.stations();
        const auto records = plant.records(stations);
        const auto interface = seed % 5 == 0 ? adapter("eth1", std::nullopt, {}) : adapter();
        const auto indexed = ProfinetTopologyBuilder::build(stations, interface, records, at(7));
        // Stops at the first seed whose graphs differ and prints it, so that one plant can be
        // rebuilt alone.
        ASSERT_EQ(indexed, walk(stations, interface, records, at(7))) << "seed " << seed;
        for (const auto& edge : indexed.edges) {
            if (edge.evidence == ProfinetTopologyEvidence::rpc) {
                // The conditional picks one of the two counters and the increment applies to that
                // one. The prefix is a reliable test because station ids in these plants start
                // with s.
                ++(edge.second.nodeID.starts_with("rpc-peer-") ? unmatched : matched);
            }
        }
    }
    // The plants exercise both outcomes often.
    EXPECT_GT(matched, 200U);
    EXPECT_GT(unmatched, 200U);
}

} // namespace
} // namespace profinet
