/*
 * Checks the comparison of a current snapshot with a reference. Vertices and links are matched by
 * identifier alone, and each one found on a single side becomes a difference with a kind, a
 * subject, a German message and a certainty flag. Most snapshots are built from stations, so the
 * identifiers under test are those the builder really makes; the others are filled in by hand to
 * reach states such as repeated entries. The current snapshot is the first argument throughout,
 * and swapping the two turns new into missing.
 */
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace topologytest;
using Kind = ProfinetTopologyDifferenceKind;
using ProfinetTopologyBuilder::compare;

// The adapter is fixed, so "host-eth0" is on both sides of a comparison and drops out unless one
// side is empty.
ProfinetTopologySnapshot plant(std::vector<ProfinetStation> stations,
                               ProfinetRPCPortRecordsByStation records = {}, double time = 2000) {
    return ProfinetTopologyBuilder::build(stations, adapter(), records, at(time));
}

TEST(ProfinetTopologyComparison, EqualIdentifiersGiveNoDifferences) {
    const auto stations = std::vector{station("a", {port("00:0e:8c:00:00:01", "port-001")}, "00:0e:8c:00:00:00")};
    const ProfinetRPCPortRecordsByStation records{{"a", {portRecord("port-001", {peer("x", std::nullopt)})}}};
    const auto current = plant(stations, records);
    EXPECT_TRUE(compare(current, current).empty());

    // Another build later, with other names, addresses and times, has the same identifiers.
    auto later = stations;
    // These changes alter the vertex name, the VLAN and the MAC list, and without the identity the
    // LLDP link falls from probable to possible. None of that is part of an identifier.
    later[0].displayName = "renamed";
    later[0].ports[0].vlanID = 9;
    later[0].interfaceIdentity.reset();
    // Time 9000 moves the capture time and the RPC link's lastSeen as well, still without a
    // difference.
    EXPECT_TRUE(compare(plant(later, records, 9000), current).empty());
}

TEST(ProfinetTopologyComparison, AgainstAnEmptyReferenceEverythingIsNew) {
    ProfinetTopologySnapshot empty;
    const auto current = plant({station("a", {port("00:0e:8c:00:00:01", "port-001"), port("00:0e:8c:00:00:02", "port-002")}, "00:0e:8c:00:00:00"),
                                station("b", {port("00:0e:8c:00:00:11", "port-001")})});
    const auto differences = compare(current, empty);
    // New vertices are certain. Links follow their confidence: a has a DCP identity, b has none.
    // Vertex messages use the display name, link messages the vertex identifiers, so the two links
    // to a share one message and differ in their subject.
    const std::vector<ProfinetTopologyDifference> expected{
        {Kind::newNode, "host-eth0", "Neues Gerät: eth0", true},
        {Kind::newNode, "a", "Neues Gerät: Name of a", true},
        {Kind::newNode, "b", "Neues Gerät: Name of b", true},
        {Kind::newConnection, "host-eth0--a--00:0e:8c:00:00:01-port-001", "Neue Verbindung: host-eth0 \u2194 a", true},
        {Kind::newConnection, "host-eth0--a--00:0e:8c:00:00:02-port-002", "Neue Verbindung: host-eth0 \u2194 a", true},
        {Kind::newConnection, "host-eth0--b--00:0e:8c:00:00:11-port-001", "Neue Verbindung: host-eth0 \u2194 b", false},
    };
    EXPECT_EQ(differences, expected);
}

TEST(ProfinetTopologyComparison, ReportsMissingThenNewVerticesThenLinks) {
    // Station "gone" and the unmatched neighbour "far" exist in the reference alone; "far" is
    // there because of the RPC record.
    const auto reference = plant(
        {station("a", {port("00:0e:8c:00:00:01", "port-001")}, "00:0e:8c:00:00:00"),
         station("gone", {port("00:0e:8c:00:00:21", "port-001")})},
        {{"a", {portRecord("port-001", {peer("far", std::nullopt, "port-002")})}}});
    // Station a now reports port-009 instead of port-001. "new" has no ports, so it adds a vertex
    // but no link.
    const auto current = plant(
        {station("a", {port("00:0e:8c:00:00:01", "port-009")}, "00:0e:8c:00:00:00"),
         station("new", {}, "00:0e:8c:00:00:31")});
    // Four groups in fixed order: missing vertices, new vertices, missing links, new links, each
    // in the order of its snapshot. The port ID is part of the link identifier, so the renamed
    // port of a appears as one missing and one new link.
    const std::vector<ProfinetTopologyDifference> expected{
        {Kind::missingNode, "gone", "Fehlendes Gerät: Name of gone", true},
        {Kind::missingNode, "rpc-peer-far", "Fehlendes Gerät: far", true},
        {Kind::newNode, "new", "Neues Gerät: Name of new", true},
        {Kind::missingConnection, "host-eth0--a--00:0e:8c:00:00:01-port-001", "Fehlende Verbindung: host-eth0 \u2194 a", true},
        {Kind::missingConnection, "host-eth0--gone--00:0e:8c:00:00:21-port-001", "Fehlende Verbindung: host-eth0 \u2194 gone", false},
        {Kind::missingConnection, "rpc-a-port-001-rpc-peer-far-port-002", "Fehlende Verbindung: a \u2194 rpc-peer-far", false},
        {Kind::newConnection, "host-eth0--a--00:0e:8c:00:00:01-port-009", "Neue Verbindung: host-eth0 \u2194 a", true},
    };
    const auto differences = compare(current, reference);
    EXPECT_EQ(differences, expected);
    for (const auto& difference : differences) {
        // A link whose identifier changed is reported as a pair, not under this kind.
        EXPECT_NE(difference.kind, Kind::changedConnection);
    }
}

// The line runs between possible and probable: unresolved and possible give false, probable and
// confirmed give true.
TEST(ProfinetTopologyComparison, CertaintyFollowsTheEdgeConfidence) {
    struct Case {
        ProfinetIdentityConfidence confidence;
        bool certain;
    };
    for (const auto [confidence, certain] : {Case{ProfinetIdentityConfidence::unresolved, false},
                                             Case{ProfinetIdentityConfidence::possible, false},
                                             Case{ProfinetIdentityConfidence::probable, true},
                                             Case{ProfinetIdentityConfidence::confirmed, true}}) {
        ProfinetTopologySnapshot withEdge;
        // The snapshot has no vertices, so "x" and "y" refer to nothing. The message must still
        // work, because it is made from the endpoints' own identifiers.
        withEdge.edges = {{"e", {"x"}, {"y"}, std::nullopt, ProfinetTopologyEvidence::inferred,
                           confidence, at(0)}};
        // The same link is compared in both directions, so missing and new links are held to the
        // same rule.
        const auto missing = compare(ProfinetTopologySnapshot{}, withEdge);
        const auto added = compare(withEdge, ProfinetTopologySnapshot{});
        ASSERT_EQ(missing.size(), 1U);
        ASSERT_EQ(added.size(), 1U);
        EXPECT_EQ(missing[0].certain, certain);
        EXPECT_EQ(added[0].certain, certain);
        EXPECT_EQ(missing[0].message, "Fehlende Verbindung: x \u2194 y");
    }
}

TEST(ProfinetTopologyComparison, ARepeatedIdentifierInADamagedReferenceCountsOnce) {
    ProfinetTopologySnapshot damaged = sampleSnapshot();
    damaged.nodes.push_back(damaged.nodes[1]);
    damaged.edges.push_back(damaged.edges[0]);
    const auto differences = compare(ProfinetTopologySnapshot{}, damaged);
    // The sample has four vertices and three links. The repeated vertex and the repeated link add
    // nothing to the count.
    EXPECT_EQ(differences.size(), 4U + 3U);
    // With repeats on both sides, matching still goes by identifier and not by number of entries.
    const auto repeated = compare(damaged, damaged);
    EXPECT_TRUE(repeated.empty());
}

} // namespace
} // namespace profinet
