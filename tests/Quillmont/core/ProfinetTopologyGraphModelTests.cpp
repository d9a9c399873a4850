/*
 * Checks how the topology graph model filters nodes and edges, rates the trust of a node, finds
 * stations and devices, and chooses node positions. Most tests start from one small fixture graph
 * whose nodes, edges and stations are chosen so that each filter leaves a different subset; the
 * device lookup test builds its own stations instead. Filtering runs in stages: edge filters pick
 * edges, those edges decide which nodes count as connected, station filters then narrow the nodes,
 * and an edge is drawn when both its ends remain. Expected values are written out by hand against
 * the fixture, so a change to the fixture usually means recalculating several tables.
 */
#include "TopologyGraphTestSupport.hpp"
#include "core/topology/ProfinetTopologyGraphModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quillmont {
namespace {

using profinet::ProfinetDCPDevice;
using profinet::ProfinetIdentityConfidence;
using profinet::ProfinetStation;
using profinet::ProfinetTopologyEvidence;
using profinet::ProfinetTopologySnapshot;
using testing_support::topologyEdge;
using testing_support::topologyNode;

// Builds a station with just the parts the model's rules look at. An interface identity being
// present is what makes a station verified, and a port being present is what gives an unverified
// one LLDP trust.
ProfinetStation station(std::string id, std::optional<std::string> vendorName, bool verified,
                        bool withPorts = false) {
    ProfinetStation result;
    result.id = std::move(id);
    result.interfaceName = "eth0";
    result.vendorName = std::move(vendorName);
    if (verified) {
        result.interfaceIdentity = profinet::ProfinetInterfaceIdentity{};
        // Shared by every verified station made here, so s1 and s4 in the fixture carry the same
        // identity MAC. KeepsItsInputs gives its device this address so that the lookup for s1
        // finds it.
        result.interfaceIdentity->macAddress = "00:1b:1b:00:00:01";
    }
    if (withPorts) {
        profinet::ProfinetPort port;
        port.macAddress = "00:1b:1b:00:00:02";
        result.ports.push_back(port);
    }
    return result;
}

// host ─e1─ s1 (verified, Siemens AG) ─e3─ peer (no station)
//   │         └─e5─ ghost (station id of no station)
//   └─e2─ s2 (LLDP ports, Phoenix Contact) ─e4─ s3 ("siemens ag")
// s4 (verified, Siemens AG) has no link.
ProfinetTopologyGraphModel fixtureModel() {
    ProfinetTopologySnapshot snapshot;
    snapshot.interfaceName = "eth0";
    // The order matters: visible nodes are expected in this order, and other tests address nodes
    // by index, such as 0 for the host and 6 for ghost. Add new nodes at the end, or update those
    // indexes.
    snapshot.nodes = {
        topologyNode("host", "eth0", true),
        topologyNode("s1", "PLC", false, "s1"),
        topologyNode("s2", "Switch", false, "s2"),
        topologyNode("s3", "IO", false, "s3"),
        topologyNode("s4", "Drive", false, "s4"),
        topologyNode("peer", "Peer"),
        topologyNode("ghost", "Ghost", false, "missing"),
    };
    // The mix keeps the filters apart. The uncertain filter takes possible and unresolved edges
    // (e3, e4) but not the probable e2, while the RPC filter takes e3 and the confirmed e5. VLAN
    // 10 is on e2 and e5, VLAN 20 on e4, and e1 and e3 have none.
    snapshot.edges = {
        topologyEdge("host", "s1", ProfinetTopologyEvidence::lldp,
                     ProfinetIdentityConfidence::confirmed, std::nullopt, "e1"),
        topologyEdge("host", "s2", ProfinetTopologyEvidence::lldp,
                     ProfinetIdentityConfidence::probable, 10, "e2"),
        topologyEdge("s1", "peer", ProfinetTopologyEvidence::rpc,
                     ProfinetIdentityConfidence::possible, std::nullopt, "e3"),
        topologyEdge("s2", "s3", ProfinetTopologyEvidence::inferred,
                     ProfinetIdentityConfidence::unresolved, 20, "e4"),
        topologyEdge("s1", "ghost", ProfinetTopologyEvidence::rpc,
                     ProfinetIdentityConfidence::confirmed, 10, "e5"),
    };
    // s5, s6 and s7 belong to no node, so they never show in the graph. They exist for the
    // manufacturer list: two numbered names to test sorting, and one station without a vendor that
    // must add no entry.
    std::vector<ProfinetStation> stations{
        station("s1", "Siemens AG", true),  station("s2", "Phoenix Contact", false, true),
        station("s3", "siemens ag", false), station("s4", "Siemens AG", true),
        station("s5", "Vendor 10", false),  station("s6", "vendor 9", false),
        station("s7", std::nullopt, false),
    };
    return ProfinetTopologyGraphModel(std::move(snapshot), std::move(stations), {}, "eth0|live",
                                      false);
}

// Reduces nodes to their ids, keeping order and duplicates, so that a failed comparison prints
// readable names and a wrong order is caught.
std::vector<std::string> nodeIDs(const std::vector<profinet::ProfinetTopologyNode>& nodes) {
    std::vector<std::string> ids;
    for (const auto& node : nodes) {
        ids.push_back(node.id);
    }
    return ids;
}

std::vector<std::string> edgeIDs(const std::vector<profinet::ProfinetTopologyEdge>& edges) {
    std::vector<std::string> ids;
    for (const auto& edge : edges) {
        ids.push_back(edge.id);
    }
    return ids;
}

using IDs = std::vector<std::string>;

// Runs each row through the whole filter pipeline and checks every stage separately. Station
// filters leave the first two stages alone: the manufacturer rows still expect all five filtered
// edges and every linked node, and shrink just the visible nodes and edges.
TEST(ProfinetTopologyGraphModel, FiltersAndTheirCombinations) {
    // Rows are filled by position, so the field order here must match the order of values in the
    // table below.
    struct Case {
        const char* name;
        TopologyVisibility visibility;
        TopologyEvidenceFilter evidence;
        // Empty means no VLAN filter. A number keeps edges with exactly that VLAN, except 65535,
        // which selects edges that have no VLAN at all: e1 and e3 in the fixture.
        std::optional<uint16_t> vlan;
        std::optional<std::string> manufacturer;
        TopologyStationStatusFilter status;
        IDs filteredEdges;
        // Compared as a set, so rows may list these ids in any order. The host is expected even
        // when no edge passes, as in the VLAN 99 row.
        IDs connected;
        // Compared in order, and the order is that of the snapshot rather than of the edges. In
        // the uncertain row, e3 reaches peer before e4 reaches s2, yet peer is expected last.
        IDs visibleNodes;
        // A filtered edge drops out when either end is hidden. In the last row e5 passes RPC and
        // VLAN 10, but ghost has no station and so fails the verified filter, which leaves host
        // and s1 visible with no edge.
        IDs visibleEdges;
    };
    using Evidence = TopologyEvidenceFilter;
    using Status = TopologyStationStatusFilter;
    constexpr auto connected = TopologyVisibility::connected;
    constexpr auto all = TopologyVisibility::all;
    const IDs allEdges{"e1", "e2", "e3", "e4", "e5"};
    // s4 is left out because no edge touches it; it appears just in rows that show every node.
    const IDs allLinked{"host", "s1", "s2", "s3", "peer", "ghost"};
    const Case cases[] = {
        {"defaults",
         connected,
         Evidence::all,
         {},
         {},
         Status::all,
         allEdges,
         allLinked,
         {"host", "s1", "s2", "s3", "peer", "ghost"},
         allEdges},
        {"every node",
         all,
         Evidence::all,
         {},
         {},
         Status::all,
         allEdges,
         allLinked,
         {"host", "s1", "s2", "s3", "s4", "peer", "ghost"},
         allEdges},
        {"LLDP edges",
         connected,
         Evidence::lldp,
         {},
         {},
         Status::all,
         {"e1", "e2"},
         {"host", "s1", "s2"},
         {"host", "s1", "s2"},
         {"e1", "e2"}},
        {"RPC edges",
         connected,
         Evidence::rpc,
         {},
         {},
         Status::all,
         {"e3", "e5"},
         {"host", "s1", "peer", "ghost"},
         {"host", "s1", "peer", "ghost"},
         {"e3", "e5"}},
        {"uncertain edges, inferred ones included",
         connected,
         Evidence::uncertain,
         {},
         {},
         Status::all,
         {"e3", "e4"},
         {"host", "s1", "peer", "s2", "s3"},
         {"host", "s1", "s2", "s3", "peer"},
         {"e3", "e4"}},
        {"edges without VLAN: nodes reached only by VLAN edges go, the host stays",
         connected,
         Evidence::all,
         65535,
         {},
         Status::all,
         {"e1", "e3"},
         {"host", "s1", "peer"},
         {"host", "s1", "peer"},
         {"e1", "e3"}},
        {"VLAN 10",
         connected,
         Evidence::all,
         10,
         {},
         Status::all,
         {"e2", "e5"},
         {"host", "s2", "s1", "ghost"},
         {"host", "s1", "s2", "ghost"},
         {"e2", "e5"}},
        {"a VLAN no edge has leaves the host",
         connected,
         Evidence::all,
         99,
         {},
         Status::all,
         {},
         {"host"},
         {"host"},
         {}},
        {"manufacturer: exact text, no station fails, the host stays, edge to a hidden end "
         "not drawn",
         connected,
         Evidence::all,
         {},
         "Siemens AG",
         Status::all,
         allEdges,
         allLinked,
         {"host", "s1"},
         {"e1"}},
        {"manufacturer with every node",
         all,
         Evidence::all,
         {},
         "Siemens AG",
         Status::all,
         allEdges,
         allLinked,
         {"host", "s1", "s4"},
         {"e1"}},
        {"manufacturer differing in case only matches its own station",
         connected,
         Evidence::all,
         {},
         "siemens ag",
         Status::all,
         allEdges,
         allLinked,
         {"host", "s3"},
         {}},
        {"verified stations",
         connected,
         Evidence::all,
         {},
         {},
         Status::verified,
         allEdges,
         allLinked,
         {"host", "s1"},
         {"e1"}},
        {"unresolved stations",
         connected,
         Evidence::all,
         {},
         {},
         Status::unresolved,
         allEdges,
         allLinked,
         {"host", "s2", "s3"},
         {"e2", "e4"}},
        {"every node survives edge filters that match nothing",
         all,
         Evidence::lldp,
         99,
         {},
         Status::all,
         {},
         {"host"},
         {"host", "s1", "s2", "s3", "s4", "peer", "ghost"},
         {}},
        {"LLDP and unresolved",
         connected,
         Evidence::lldp,
         {},
         {},
         Status::unresolved,
         {"e1", "e2"},
         {"host", "s1", "s2"},
         {"host", "s2"},
         {"e2"}},
        {"manufacturer, VLAN and every node",
         all,
         Evidence::all,
         10,
         "Phoenix Contact",
         Status::all,
         {"e2", "e5"},
         {"host", "s2", "s1", "ghost"},
         {"host", "s2"},
         {"e2"}},
        {"RPC, verified, VLAN 10",
         connected,
         Evidence::rpc,
         10,
         {},
         Status::verified,
         {"e5"},
         {"host", "s1", "ghost"},
         {"host", "s1"},
         {}},
    };
    for (const Case& testCase : cases) {
        // A fresh model for each row keeps filter settings from leaking into the next one.
        ProfinetTopologyGraphModel model = fixtureModel();
        model.viewState.visibility = testCase.visibility;
        model.viewState.evidenceFilter = testCase.evidence;
        model.viewState.vlanFilter = testCase.vlan;
        model.viewState.manufacturerFilter = testCase.manufacturer;
        model.viewState.stationStatusFilter = testCase.status;

        const TopologyVisibleGraph graph = model.visibleGraph();
        EXPECT_EQ(edgeIDs(graph.filteredEdges), testCase.filteredEdges) << testCase.name;
        EXPECT_EQ(
            std::set<std::string>(graph.connectedNodeIDs.begin(), graph.connectedNodeIDs.end()),
            std::set<std::string>(testCase.connected.begin(), testCase.connected.end()))
            << testCase.name;
        EXPECT_EQ(nodeIDs(graph.visibleNodes), testCase.visibleNodes) << testCase.name;
        EXPECT_EQ(edgeIDs(graph.visibleEdges), testCase.visibleEdges) << testCase.name;

        // The single-value accessors agree with the one-pass result.
        EXPECT_EQ(model.filteredEdges(), graph.filteredEdges) << testCase.name;
        EXPECT_EQ(model.connectedNodeIDs(), graph.connectedNodeIDs) << testCase.name;
        EXPECT_EQ(model.visibleNodes(), graph.visibleNodes) << testCase.name;
        EXPECT_EQ(model.visibleEdges(), graph.visibleEdges) << testCase.name;
    }
}

TEST(ProfinetTopologyGraphModel, EmptySnapshotShowsNothing) {
    ProfinetTopologyGraphModel model({}, {}, {}, "eth0|live", false);
    // With every node requested, an empty result can come just from the empty snapshot and not
    // from the connected filter. It also shows that no host is made up when the snapshot has none.
    model.viewState.visibility = TopologyVisibility::all;
    const TopologyVisibleGraph graph = model.visibleGraph();
    EXPECT_TRUE(graph.visibleNodes.empty());
    EXPECT_TRUE(graph.visibleEdges.empty());
    EXPECT_TRUE(topologyAutomaticLayout(graph.visibleNodes, graph.visibleEdges).empty());
    EXPECT_TRUE(model.manufacturers().empty());
    EXPECT_TRUE(model.vlanIDs().empty());
}

// Walks the trust levels: the host is the adapter, an identity gives verified (s1, s4), ports
// without identity give LLDP (s2), and a station with neither is merely discovered (s3). Peer has
// no station and ghost names a missing one, so both are unknown.
TEST(ProfinetTopologyGraphModel, TrustOfEachNode) {
    const ProfinetTopologyGraphModel model = fixtureModel();
    struct Case {
        std::size_t nodeIndex;
        TopologyNodeTrust trust;
    };
    const Case cases[] = {
        {0, TopologyNodeTrust::adapter},       {1, TopologyNodeTrust::dcpVerified},
        {2, TopologyNodeTrust::lldpConnected}, {3, TopologyNodeTrust::discovered},
        {4, TopologyNodeTrust::dcpVerified},   {5, TopologyNodeTrust::unknown},
        {6, TopologyNodeTrust::unknown},
    };
    for (const Case& testCase : cases) {
        const auto& node = model.snapshot().nodes[testCase.nodeIndex];
        EXPECT_EQ(model.trust(node), testCase.trust) << node.id;
    }
}

TEST(ProfinetTopologyGraphModel, StationIndexAndChoices) {
    ProfinetTopologyGraphModel model = fixtureModel();
    ASSERT_NE(model.station("s2"), nullptr);
    EXPECT_EQ(model.station("s2")->vendorName, "Phoenix Contact");
    EXPECT_EQ(model.station("missing"), nullptr);
    EXPECT_EQ(model.station(std::nullopt), nullptr);
    // Two ways to have no station: the host node is given no station id, while node 6 has an id
    // that matches no station. Both must yield null rather than fail.
    EXPECT_EQ(model.stationOf(model.snapshot().nodes[0]), nullptr);
    EXPECT_EQ(model.stationOf(model.snapshot().nodes[6]), nullptr);

    // Distinct, by name as users read it; the two spellings of Siemens tie in either order.
    const std::vector<std::string> manufacturers = model.manufacturers();
    // Seven stations give five names: s1 and s4 share one spelling, and s7 has none. The assertion
    // stops the test before the indexed checks below could read past the end.
    ASSERT_EQ(manufacturers.size(), 5u);
    EXPECT_EQ(manufacturers[0], "Phoenix Contact");
    EXPECT_EQ((std::set<std::string>{manufacturers[1], manufacturers[2]}),
              (std::set<std::string>{"Siemens AG", "siemens ag"}));
    // Digits compare as numbers and letter case is ignored, so 9 comes before 10. A plain
    // character comparison would put "Vendor 10" first.
    EXPECT_EQ(manufacturers[3], "vendor 9");
    EXPECT_EQ(manufacturers[4], "Vendor 10");

    // VLAN 10 is on two edges but listed once, and edges without a VLAN add nothing.
    EXPECT_EQ(model.vlanIDs(), (std::vector<uint16_t>{10, 20}));

    // New stations replace the index.
    model.setStations({station("s2", "Other", false)});
    ASSERT_NE(model.station("s2"), nullptr);
    EXPECT_EQ(model.station("s2")->vendorName, "Other");
    EXPECT_EQ(model.station("s1"), nullptr);
    EXPECT_EQ(model.manufacturers(), (std::vector<std::string>{"Other"}));
}

ProfinetDCPDevice device(std::string macAddress, std::string name) {
    ProfinetDCPDevice result;
    result.macAddress = std::move(macAddress);
    result.interfaceName = "eth0";
    result.dcpDeviceName = std::move(name);
    return result;
}

// Compares the two lookups. The configuration device is found through the interface identity
// alone, ignoring letter case; the representative device tries the identity first and then falls
// back to port and observation MACs, which must match exactly.
TEST(ProfinetTopologyGraphModel, DeviceLookupsOfAStation) {
    ProfinetStation identified = station("s1", "Siemens AG", true);
    identified.interfaceIdentity->macAddress = "00:1b:1b:aa:bb:cc";
    profinet::ProfinetPort port;
    port.macAddress = "00:0e:8c:00:00:01";
    identified.ports.push_back(port);

    // Has no identity, so its port MAC and the source MAC of its observation are all the lookup
    // can use.
    ProfinetStation observed = station("s2", std::nullopt, false);
    observed.ports.push_back(port);
    profinet::ProfinetObservation observation;
    observation.sourceMAC = "00:0e:8c:00:00:07";
    observed.observations.push_back(observation);

    const ProfinetStation bare = station("s3", std::nullopt, false);

    struct Case {
        const char* name;
        std::vector<ProfinetDCPDevice> devices;
        // Points at the stations declared above, which must therefore outlive the table.
        const ProfinetStation* station;
        std::optional<std::string> configuration;
        std::optional<std::string> representative;
    };
    // In the first row the port's device is listed first, yet both lookups expect "upper": an
    // identity match beats an earlier port match, and of two devices equal but for letter case the
    // earlier one wins.
    const Case cases[] = {
        {"identity MAC matches a device written in upper case",
         {device("00:0e:8c:00:00:01", "port"), device("00:1B:1B:AA:BB:CC", "upper"),
          device("00:1b:1b:aa:bb:cc", "lower")},
         &identified,
         "upper",
         "upper"},
        {"identity without a matching device falls back to the port MAC",
         {device("00:0e:8c:00:00:01", "port")},
         &identified,
         std::nullopt,
         "port"},
        {"no identity: no configuration device; first device in list order of the MACs",
         {device("00:0e:8c:00:00:07", "observed"), device("00:0e:8c:00:00:01", "port")},
         &observed,
         std::nullopt,
         "observed"},
        {"a port MAC differing in letter case finds nothing",
         {device("00:0E:8C:00:00:01", "port"), device("00:0E:8C:00:00:07", "observed")},
         &observed,
         std::nullopt,
         std::nullopt},
        {"no MACs at all",
         {device("00:0e:8c:00:00:01", "port")},
         &bare,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        // The model holds devices but no stations, since both lookups work from the station passed
        // in and need no entry in the index.
        const ProfinetTopologyGraphModel model({}, {}, testCase.devices, "eth0|live", false);
        const auto configuration = model.findConfigurationDevice(*testCase.station);
        const auto representative = model.findRepresentativeDevice(*testCase.station);
        // A lookup without a result becomes an empty name, so every device in the table needs a
        // name to be told apart from no match.
        EXPECT_EQ(configuration ? configuration->dcpDeviceName : std::nullopt,
                  testCase.configuration)
            << testCase.name;
        EXPECT_EQ(representative ? representative->dcpDeviceName : std::nullopt,
                  testCase.representative)
            << testCase.name;
    }
}

// A position is looked up in three steps: the user's custom position, then the automatic layout,
// then the canvas centre for a node found in neither.
TEST(ProfinetTopologyGraphModel, CustomPositionsWinOverTheLayout) {
    ProfinetTopologyGraphModel model = fixtureModel();
    const TopologyVisibleGraph graph = model.visibleGraph();
    const TopologyLayout layout = topologyAutomaticLayout(graph.visibleNodes, graph.visibleEdges);
    EXPECT_EQ(model.position("host", layout), (TopologyPoint{6000, 4000}));
    EXPECT_EQ(model.position("s1", layout), layout.at("s1"));
    model.viewState.customPositions["s1"] = {120, 80};
    EXPECT_EQ(model.position("s1", layout), (TopologyPoint{120, 80}));
    EXPECT_EQ(model.position("not-laid-out", layout), TopologyGraphConstants::canvasCenter);
}

TEST(ProfinetTopologyGraphModel, KeepsItsInputs) {
    ProfinetTopologyGraphModel model = fixtureModel();
    EXPECT_EQ(model.workspaceID(), "eth0|live");
    EXPECT_FALSE(model.isPerformingAction());
    model.setWorkspaceID("eth1|2026-12-12T21:00:00Z");
    model.setIsPerformingAction(true);
    // The fixture starts without devices, so the later match for s1 proves that the lookup uses
    // the new list.
    model.setDevices({device("00:1b:1b:00:00:01", "plc")});
    EXPECT_EQ(model.workspaceID(), "eth1|2026-12-12T21:00:00Z");
    EXPECT_TRUE(model.isPerformingAction());
    ASSERT_EQ(model.devices().size(), 1u);
    ASSERT_NE(model.station("s1"), nullptr);
    EXPECT_EQ(model.findConfigurationDevice(*model.station("s1"))->dcpDeviceName, "plc");
    // Clearing the snapshot empties the graph but leaves the stations, which are held separately
    // and replaced by their own setter.
    model.setSnapshot({});
    EXPECT_TRUE(model.visibleNodes().empty());
    EXPECT_EQ(model.stations().size(), 7u);
    // A copy keeps its own station index.
    const ProfinetTopologyGraphModel copy = model;
    // Emptying the original shows whether the copy depends on it. An index still tied to the
    // original's stations would now miss s1 or lead to a station that is gone, hence the check of
    // the id as well as the pointer.
    model.setStations({});
    ASSERT_NE(copy.station("s1"), nullptr);
    EXPECT_EQ(copy.station("s1")->id, "s1");
}

} // namespace
} // namespace quillmont
