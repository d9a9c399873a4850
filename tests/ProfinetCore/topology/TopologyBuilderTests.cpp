/*
 * Checks how stations, an adapter and RPC port records become one topology snapshot. The expected
 * layout is a host vertex first, then the stations in input order, then neighbours that match no
 * station; LLDP edges from the host come before the RPC edges. Inputs come from the shared fixture
 * functions and pass through a local wrapper that fixes the build time. Identifiers are compared
 * as ordered lists, so a change in order or in the text of an identifier fails a test just as a
 * lost edge does.
 */
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace topologytest;
using Confidence = ProfinetIdentityConfidence;
using Evidence = ProfinetTopologyEvidence;

// Differs from the port times used here (90, 91 and the fixture default 100), so an edge's
// lastSeen shows whether it came from the port or from the build.
const Date buildTime = at(2000);

// Takes the records before the interface, the reverse of the builder's order, so that tests can
// leave out the adapter or both. The defaults give no RPC records and the wired "eth0" adapter.
ProfinetTopologySnapshot build(const std::vector<ProfinetStation>& stations,
                               const ProfinetRPCPortRecordsByStation& records = {},
                               const ProfinetDCPNetworkInterface& interface = adapter()) {
    return ProfinetTopologyBuilder::build(stations, interface, records, buildTime);
}

// Keeps the snapshot's order, so comparing the result with a list checks the order of the vertices
// too.
std::vector<std::string> nodeIDs(const ProfinetTopologySnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& node : snapshot.nodes) {
        ids.push_back(node.id);
    }
    return ids;
}

std::vector<std::string> edgeIDs(const ProfinetTopologySnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& edge : snapshot.edges) {
        ids.push_back(edge.id);
    }
    return ids;
}

TEST(ProfinetTopologyBuilder, WithoutStationsHoldsOnlyTheHost) {
    ProfinetDCPNetworkInterface interface = adapter("eth1");
    interface.serviceName = "Wired connection 1";
    const auto snapshot = build({}, {}, interface);
    EXPECT_EQ(snapshot.schemaVersion, 1);
    EXPECT_EQ(snapshot.capturedAt, buildTime);
    EXPECT_EQ(snapshot.interfaceName, "eth1");
    ASSERT_EQ(snapshot.nodes.size(), 1U);
    // The two empty optionals are the station ID and the device type, which a host does not have.
    // With a service name set, the name reads service name, middle dot, interface name.
    EXPECT_EQ(snapshot.nodes[0], (ProfinetTopologyNode{"host-eth1", std::nullopt,
                                                       "Wired connection 1 · eth1",
                                                       {"02:00:00:00:00:01"}, "192.168.0.1",
                                                       std::nullopt, true}));
    EXPECT_TRUE(snapshot.edges.empty());
}

// The first station reports one MAC on two ports, one of them without a port ID, and each port
// still gets its own edge. The third station has no ports, so it gets a vertex but no edge.
TEST(ProfinetTopologyBuilder, DrawsAnLLDPLinkFromTheHostToEveryStationPort) {
    const auto snapshot = build({
        station("eth0-dcp-a", {port("00:1b:1b:00:00:0a", "port-001", "plc-a", 5, 90),
                               port("00:1b:1b:00:00:0a", std::nullopt, std::nullopt, std::nullopt, 91)},
                "00:1b:1b:00:00:02", "192.168.0.10"),
        station("eth0-lldp-b", {port("00:1b:1b:00:00:0B", "port-002")}),
        station("eth0-arp-c"),
    });
    // Input order, not alphabetical order: "eth0-arp-c" would otherwise come before "eth0-dcp-a".
    EXPECT_EQ(nodeIDs(snapshot), (std::vector<std::string>{"host-eth0", "eth0-dcp-a", "eth0-lldp-b", "eth0-arp-c"}));
    // The identity MAC and the MAC shared by both ports give two entries, not three.
    EXPECT_EQ(snapshot.nodes[1], (ProfinetTopologyNode{"eth0-dcp-a", "eth0-dcp-a", "Name of eth0-dcp-a",
                                                       {"00:1b:1b:00:00:02", "00:1b:1b:00:00:0a"},
                                                       "192.168.0.10", std::nullopt, false}));
    EXPECT_EQ(snapshot.nodes[3].macAddresses, std::vector<std::string>{});
    EXPECT_FALSE(snapshot.nodes[3].ipAddress);

    // An LLDP edge identifier is host ID, station ID and port MAC joined by "--", then "-" and the
    // port ID. A missing port ID is written as "port". The MAC keeps its spelling, as the capital
    // B in the last entry shows.
    ASSERT_EQ(edgeIDs(snapshot), (std::vector<std::string>{
                                     "host-eth0--eth0-dcp-a--00:1b:1b:00:00:0a-port-001",
                                     "host-eth0--eth0-dcp-a--00:1b:1b:00:00:0a-port",
                                     "host-eth0--eth0-lldp-b--00:1b:1b:00:00:0B-port-002"}));
    const ProfinetTopologyEndpoint host{"host-eth0", "eth0", "02:00:00:00:00:01"};
    // VLAN 5 and time 90 come from the port. The station carries a DCP identity, which makes the
    // link probable.
    EXPECT_EQ(snapshot.edges[0],
              (ProfinetTopologyEdge{"host-eth0--eth0-dcp-a--00:1b:1b:00:00:0a-port-001", host,
                                    {"eth0-dcp-a", "port-001", "00:1b:1b:00:00:0a"}, uint16_t(5),
                                    Evidence::lldp, Confidence::probable, at(90)}));
    EXPECT_EQ(snapshot.edges[1].lastSeen, at(91));
    // The word "port" stands in the identifier alone; the endpoint itself keeps an empty port ID.
    EXPECT_FALSE(snapshot.edges[1].second.portID);
    // The confidence follows the station's DCP identity, not the port.
    EXPECT_EQ(snapshot.edges[2].confidence, Confidence::possible);
}

// Port p2 repeats the identity MAC and adds nothing. Ports p1 and p3 differ only in letter case
// and both stay, because the texts are compared exactly. Capital "B" sorts before small "b", so
// the upper-case spelling comes first.
TEST(ProfinetTopologyBuilder, CollectsEachStationMACOnceSortedByExactText) {
    const auto snapshot = build({station("s",
                                         {port("00:1b:1b:00:00:0a", "p1"), port("00:1b:1b:00:00:02", "p2"),
                                          port("00:1B:1B:00:00:0A", "p3")},
                                         "00:1b:1b:00:00:02")});
    EXPECT_EQ(snapshot.nodes[1].macAddresses,
              (std::vector<std::string>{"00:1B:1B:00:00:0A", "00:1b:1b:00:00:02", "00:1b:1b:00:00:0a"}));
}

TEST(ProfinetTopologyBuilder, AnAdapterWithoutAddressesGivesABareHost) {
    const auto snapshot = build({station("s", {port("00:1b:1b:00:00:0a", "p1")})}, {},
                                adapter("eth2", std::nullopt, {}));
    EXPECT_TRUE(snapshot.nodes[0].macAddresses.empty());
    EXPECT_FALSE(snapshot.nodes[0].ipAddress);
    // The host endpoint still has the interface name as its port ID; only the MAC is missing.
    EXPECT_EQ(snapshot.edges[0].first, (ProfinetTopologyEndpoint{"host-eth2", "eth2", std::nullopt}));
}

// Each case lets "plc" report one neighbour. Stations are tried in list order, leaving out the
// reporter, and the first one matching by chassis ID or by MAC wins. If none matches, the
// neighbour gets a vertex of its own and the link is only possible.
TEST(ProfinetTopologyBuilder, LinksReportedNeighboursToTheStationsTheyMatch) {
    // "drive" has no ports and can be found by its identity MAC alone. "switch" and "io" have no
    // DCP identity, yet a match with them is probable: for RPC links the match decides, not the
    // identity.
    const std::vector<ProfinetStation> stations{
        station("plc", {port("00:0e:8c:00:00:01", "port-001", "plc-1", 7)}, "00:0e:8c:00:00:00"),
        station("switch", {port("00:0e:8c:00:00:11", "port-001", "SWITCH-1")}),
        station("drive", {}, "00:0e:8c:00:00:21"),
        station("io", {port("00:0e:8c:00:00:31", "port-001", "io-1")}),
    };
    struct Case {
        const char* name;
        ProfinetRPCPortPeer peer;
        const char* neighbour;
        Confidence confidence;
    };
    // In the two list-order cases chassis ID and MAC point to different stations. "switch" wins
    // both times because it stands before "io", once through its chassis ID and once through its
    // port MAC.
    const Case cases[] = {
        {"chassis ID ignoring case", peer("switch-1", std::nullopt, "port-003"), "switch", Confidence::probable},
        {"port MAC ignoring case", peer(std::nullopt, "00:0E:8C:00:00:31"), "io", Confidence::probable},
        {"identity MAC", peer("unknown-name", "00:0e:8c:00:00:21"), "drive", Confidence::probable},
        {"chassis before MAC by list order", peer("SWITCH-1", "00:0e:8c:00:00:31"), "switch", Confidence::probable},
        {"MAC before chassis by list order", peer("IO-1", "00:0e:8c:00:00:11"), "switch", Confidence::probable},
        {"never the reporting station", peer("plc-1", "00:0e:8c:00:00:01"), "rpc-peer-plc-1", Confidence::possible},
        {"chassis of the reporter, MAC of another", peer("plc-1", "00:0e:8c:00:00:21"), "drive", Confidence::probable},
        {"a port's MAC never matches a chassis ID", peer("00:0e:8c:00:00:31", std::nullopt), "rpc-peer-00-0e-8c-00-00-31", Confidence::possible},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto snapshot = build(stations, {{"plc", {portRecord("port-001", {testCase.peer})}}});
        // Three LLDP edges, one for each station with a port, plus the RPC link under test, which
        // comes last.
        ASSERT_EQ(snapshot.edges.size(), 4U);
        const auto& link = snapshot.edges.back();
        // The first case gives "rpc-plc-port-001-switch-port-003". A neighbour without a port ID
        // ends in "-peer".
        EXPECT_EQ(link.id, std::string("rpc-plc-port-001-") + testCase.neighbour + "-" +
                               testCase.peer.peerPortID.value_or("peer"));
        // The record names only the port ID; the MAC comes from the station's port with that ID.
        EXPECT_EQ(link.first, (ProfinetTopologyEndpoint{"plc", "port-001", "00:0e:8c:00:00:01"}));
        // Port ID and MAC are taken as reported, not from the matched station: the first case
        // leaves the MAC empty although "switch" has a port with one.
        EXPECT_EQ(link.second, (ProfinetTopologyEndpoint{testCase.neighbour, testCase.peer.peerPortID,
                                                         testCase.peer.peerMACAddress}));
        // Taken over from the reporter's own port.
        EXPECT_EQ(link.vlanID, uint16_t(7));
        EXPECT_EQ(link.evidence, Evidence::rpc);
        EXPECT_EQ(link.confidence, testCase.confidence);
        // The build time, not the 100 of the reporting port.
        EXPECT_EQ(link.lastSeen, buildTime);
    }
}

// A vertex for an unmatched neighbour is named after its chassis ID, else its MAC, else "unknown".
// The identifier is in lower case with colons turned into hyphens, so "PLC-7" from a and "plc-7"
// from b meet in one vertex.
TEST(ProfinetTopologyBuilder, UnmatchedNeighboursBecomeVerticesOfTheirOwn) {
    const auto snapshot = build(
        {station("a", {port("00:0e:8c:00:00:01", "port-001")}), station("b")},
        {{"a", {portRecord("port-001", {peer("PLC-7", "00:0e:8c:aa:bb:01", "port-002"),
                                        peer(std::nullopt, "00:0E:8C:AA:BB:CC"),
                                        peer(std::nullopt, std::nullopt)})}},
         {"b", {portRecord("port-009", {peer("plc-7", std::nullopt)})}}});
    EXPECT_EQ(nodeIDs(snapshot), (std::vector<std::string>{"host-eth0", "a", "b", "rpc-peer-plc-7",
                                                           "rpc-peer-00-0e-8c-aa-bb-cc",
                                                           "rpc-peer-unknown"}));
    // Name and MAC come from the first report. The second one, spelled "plc-7" and without a MAC,
    // changes neither.
    EXPECT_EQ(snapshot.nodes[3], (ProfinetTopologyNode{"rpc-peer-plc-7", std::nullopt, "PLC-7",
                                                       {"00:0e:8c:aa:bb:01"}, std::nullopt,
                                                       std::nullopt, false}));
    // The displayed name keeps the reported spelling; only the identifier is normalised.
    EXPECT_EQ(snapshot.nodes[4].name, "00:0E:8C:AA:BB:CC");
    EXPECT_EQ(snapshot.nodes[4].macAddresses, std::vector<std::string>{"00:0E:8C:AA:BB:CC"});
    EXPECT_EQ(snapshot.nodes[5].name, "Unbekannter PROFINET-Peer");
    EXPECT_TRUE(snapshot.nodes[5].macAddresses.empty());

    // Both stations link to the one neighbour vertex; b has no port with that port ID.
    EXPECT_EQ(edgeIDs(snapshot), (std::vector<std::string>{
                                     "host-eth0--a--00:0e:8c:00:00:01-port-001",
                                     "rpc-a-port-001-rpc-peer-plc-7-port-002",
                                     "rpc-a-port-001-rpc-peer-00-0e-8c-aa-bb-cc-peer",
                                     "rpc-a-port-001-rpc-peer-unknown-peer",
                                     "rpc-b-port-009-rpc-peer-plc-7-peer"}));
    const auto& fromB = snapshot.edges.back();
    // The reported port ID stays in the endpoint even though no port of b matches it; MAC and VLAN
    // have no source and stay empty.
    EXPECT_EQ(fromB.first, (ProfinetTopologyEndpoint{"b", "port-009", std::nullopt}));
    EXPECT_FALSE(fromB.vlanID);
    EXPECT_EQ(fromB.confidence, Confidence::possible);
}

// Two records of a lead to the same identifier, as "dev-b" and "DEV-B" find the same station, so
// one link remains. The report from b has the ends swapped and therefore another identifier, so it
// stays as a second link. Records filed under "nobody" belong to no station and give nothing.
TEST(ProfinetTopologyBuilder, KeepsOneLinkPerIdentifierAndOnePerReportingSide) {
    const auto snapshot = build(
        {station("a", {port("00:0e:8c:00:00:01", "port-001", "dev-a")}),
         station("b", {port("00:0e:8c:00:00:02", "port-001", "dev-b")})},
        {{"a", {portRecord("port-001", {peer("dev-b", std::nullopt, "port-001")}),
                portRecord("port-001", {peer("DEV-B", std::nullopt, "port-001")}, 2)}},
         {"b", {portRecord("port-001", {peer("dev-a", std::nullopt, "port-001")})}},
         {"nobody", {portRecord("port-001", {peer("dev-a", std::nullopt)})}}});
    EXPECT_EQ(edgeIDs(snapshot), (std::vector<std::string>{
                                     "host-eth0--a--00:0e:8c:00:00:01-port-001",
                                     "host-eth0--b--00:0e:8c:00:00:02-port-001",
                                     "rpc-a-port-001-b-port-001",
                                     "rpc-b-port-001-a-port-001"}));
}

// The first record has no port data and gives no link. The second has port data but no own port
// ID, so numbers from the record take the place of the port ID in the link identifier.
TEST(ProfinetTopologyBuilder, ARecordWithoutOwnPortIDUsesItsIdentityAndAPortWithoutID) {
    ProfinetRPCPortRecord withoutPortData;
    withoutPortData.subslot = 0x8003;
    const auto snapshot = build(
        {station("a", {port("00:0e:8c:00:00:01", "port-001", std::nullopt, 1),
                       port("00:0e:8c:00:00:02", std::nullopt, std::nullopt, 2)})},
        {{"a", {withoutPortData, portRecord(std::nullopt, {peer("x", std::nullopt)}, 2)}}});
    // Two LLDP edges and one RPC link.
    ASSERT_EQ(snapshot.edges.size(), 3U);
    const auto& link = snapshot.edges.back();
    // 32770 is the record's subslot, 0x8000 + 2.
    EXPECT_EQ(link.id, "rpc-a-0-0-32770-32810-rpc-peer-x-peer");
    // An absent port ID matches the port that has none either, so MAC and VLAN come from the
    // second port and not from "port-001".
    EXPECT_EQ(link.first, (ProfinetTopologyEndpoint{"a", std::nullopt, "00:0e:8c:00:00:02"}));
    EXPECT_EQ(link.vlanID, uint16_t(2));
}

} // namespace
} // namespace profinet
