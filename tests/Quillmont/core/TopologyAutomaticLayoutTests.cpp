/*
 * Pins the points that topologyAutomaticLayout gives to small graphs and checks that equal input
 * gives equal output. Each test builds nodes and edges with the topologyNode and topologyEdge
 * helpers and runs the layout; the tests with fixed coordinates hand the result to expectLayout. A
 * node's column is its link distance from the nearest host, with 330 between columns and 170
 * between rows, and each column is centred vertically on the centre point. Nodes that no host
 * reaches fill a block of columns to the right.
 */
#include "TopologyGraphTestSupport.hpp"
#include "core/topology/TopologyAutomaticLayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillmont {
namespace {

using profinet::ProfinetTopologyEdge;
using profinet::ProfinetTopologyNode;
using testing_support::topologyEdge;
using testing_support::topologyNode;

// The centre the layout uses when the third argument is left out. Expected points are written as
// offsets from it, so an offset of 660 reads as column two.
constexpr double cx = 6000;
constexpr double cy = 4000;

// The id is a borrowed pointer: the string behind it has to outlive the Placed. Literals do;
// generated ids need an owner that stays put.
struct Placed {
    const char* id;
    TopologyPoint point;
};

// Equal sizes together with a successful lookup of each expected id mean that the layout holds no
// extra nodes. The size check is non-fatal, so the points are still compared after a mismatch and
// the message names the node at fault.
void expectLayout(const TopologyLayout& layout, const std::vector<Placed>& expected,
                  const char* name) {
    EXPECT_EQ(layout.size(), expected.size()) << name;
    for (const Placed& placed : expected) {
        const auto entry = layout.find(placed.id);
        // This has to be fatal because the next check dereferences the iterator. ASSERT returns
        // from this helper alone; the calling test goes on to its next case.
        ASSERT_NE(entry, layout.end()) << name << ": " << placed.id;
        EXPECT_EQ(entry->second, placed.point) << name << ": " << placed.id << " at ("
                                               << entry->second.x << ", " << entry->second.y << ")";
    }
}

// A column of n nodes starts at cy - (n - 1) * 85 and steps by 170. Two nodes therefore sit at -85
// and +85, three at -170, 0 and +170, and a single node lies on the centre line.
TEST(TopologyAutomaticLayout, SmallFixedGraphs) {
    struct Case {
        const char* name;
        std::vector<ProfinetTopologyNode> nodes;
        std::vector<ProfinetTopologyEdge> edges;
        std::vector<Placed> expected;
    };
    // Links count in both directions: "b" to "a" still puts b one column after a. Column zero
    // belongs to hosts and stays empty without one, so loose nodes then begin at cx + 330. A link
    // through an unlisted node does not connect its ends, which is why "a" in the "elsewhere" case
    // ends up in the unreached block.
    const Case cases[] = {
        {"no nodes", {}, {topologyEdge("a", "b")}, {}},
        {"a line from the host",
         {topologyNode("c", "C"), topologyNode("host", "eth0", true), topologyNode("a", "A"),
          topologyNode("b", "B")},
         {topologyEdge("host", "a"), topologyEdge("b", "a"), topologyEdge("b", "c")},
         {{"host", {cx, cy}}, {"a", {cx + 330, cy}}, {"b", {cx + 660, cy}}, {"c", {cx + 990, cy}}}},
        {"a star sorted by name, letter case ignored, digits by value",
         {topologyNode("host", "eth0", true), topologyNode("g10", "Gerät 10"),
          topologyNode("g2", "gerät 2"), topologyNode("g1", "Gerät 1")},
         {topologyEdge("host", "g10"), topologyEdge("host", "g2"), topologyEdge("g1", "host")},
         {{"host", {cx, cy}},
          {"g1", {cx + 330, cy - 170}},
          {"g2", {cx + 330, cy}},
          {"g10", {cx + 330, cy + 170}}}},
        // Layer 2 is ordered by name, not by parent, so its links cross; a link inside layer 2
        // does not move a node to layer 3.
        {"two layers with crossings",
         {topologyNode("host", "eth0", true), topologyNode("b", "B"), topologyNode("a", "A"),
          topologyNode("y", "Y"), topologyNode("x", "X"), topologyNode("w", "W")},
         {topologyEdge("host", "a"), topologyEdge("host", "b"), topologyEdge("a", "y"),
          topologyEdge("b", "x"), topologyEdge("b", "w"), topologyEdge("x", "y")},
         {{"host", {cx, cy}},
          {"a", {cx + 330, cy - 85}},
          {"b", {cx + 330, cy + 85}},
          {"w", {cx + 660, cy - 170}},
          {"x", {cx + 660, cy}},
          {"y", {cx + 660, cy + 170}}}},
        {"two hosts share column zero; a node takes the nearest host's distance",
         {topologyNode("h2", "eth1", true), topologyNode("h1", "eth0", true),
          topologyNode("a", "A"), topologyNode("b", "B")},
         {topologyEdge("h1", "a"), topologyEdge("a", "b"), topologyEdge("b", "h2")},
         {{"h1", {cx, cy - 85}},
          {"h2", {cx, cy + 85}},
          {"a", {cx + 330, cy - 85}},
          {"b", {cx + 330, cy + 85}}}},
        {"without a host four nodes fill two columns row by row",
         {topologyNode("d", "D"), topologyNode("c", "C"), topologyNode("b", "B"),
          topologyNode("a", "A")},
         {topologyEdge("a", "b")},
         {{"a", {cx + 330, cy - 85}},
          {"b", {cx + 660, cy - 85}},
          {"c", {cx + 330, cy + 85}},
          {"d", {cx + 660, cy + 85}}}},
        {"unreached nodes start one column right of the last layer",
         {topologyNode("host", "eth0", true), topologyNode("a", "A"), topologyNode("b", "B"),
          topologyNode("u2", "U2"), topologyNode("u1", "U1")},
         {topologyEdge("host", "a"), topologyEdge("a", "b"), topologyEdge("u1", "u2")},
         {{"host", {cx, cy}},
          {"a", {cx + 330, cy}},
          {"b", {cx + 660, cy}},
          {"u1", {cx + 990, cy}},
          {"u2", {cx + 1320, cy}}}},
        {"edges to nodes outside the list and repeated edges take no part",
         {topologyNode("host", "eth0", true), topologyNode("a", "A"), topologyNode("b", "B")},
         {topologyEdge("host", "elsewhere"), topologyEdge("elsewhere", "a"),
          topologyEdge("host", "b"), topologyEdge("b", "host"), topologyEdge("b", "b")},
         {{"host", {cx, cy}}, {"b", {cx + 330, cy}}, {"a", {cx + 660, cy}}}},
        {"equal names keep their list order",
         {topologyNode("host", "eth0", true), topologyNode("second", "gerät"),
          topologyNode("first", "Gerät")},
         {topologyEdge("host", "first"), topologyEdge("host", "second")},
         {{"host", {cx, cy}}, {"second", {cx + 330, cy - 85}}, {"first", {cx + 330, cy + 85}}}},
    };
    for (const Case& testCase : cases) {
        expectLayout(topologyAutomaticLayout(testCase.nodes, testCase.edges), testCase.expected,
                     testCase.name);
    }
}

// The nodes are added from 10 down to 1, so the expected order has to come from the names. Digits
// compare by value, which puts "Node 10" last instead of right after "Node 1".
TEST(TopologyAutomaticLayout, OneHostAndTenLooseNodesFormThreeColumnsOfFourRows) {
    std::vector<ProfinetTopologyNode> nodes{topologyNode("host", "eth0", true)};
    for (int index = 10; index >= 1; --index) {
        nodes.push_back(topologyNode("n" + std::to_string(index), "Node " + std::to_string(index)));
    }
    std::vector<Placed> expected{{"host", {cx, cy}}};
    // Owns the strings that the Placed entries point into. It must be filled completely before
    // c_str() is taken, since growing the vector can move the strings and leave the pointers
    // dangling.
    std::vector<std::string> ids;
    for (int index = 1; index <= 10; ++index) {
        ids.push_back("n" + std::to_string(index));
    }
    for (int position = 0; position < 10; ++position) {
        const double column = position % 3;
        // The division is done on integers, before the conversion to double, so it drops the
        // remainder. Position 7 gives column 1 and row 2, hence the point (cx + 660, cy + 85).
        const double row = position / 3;
        expected.push_back({ids[std::size_t(position)].c_str(),
                            {cx + (1 + column) * 330, cy - 3 * 85 + row * 170}});
    }
    expectLayout(topologyAutomaticLayout(nodes, {}), expected, "ten loose nodes");
}

// Forty stations share seven names, so ties are frequent. Ties are settled by the order of the
// node list, which stays the same here while the edge order changes.
TEST(TopologyAutomaticLayout, SameInputsSamePointsWhateverTheEdgeOrder) {
    std::vector<ProfinetTopologyNode> nodes{topologyNode("host", "eth0", true)};
    std::vector<ProfinetTopologyEdge> edges;
    for (int index = 0; index < 40; ++index) {
        const std::string id = "s" + std::to_string(index);
        nodes.push_back(topologyNode(id, "Station " + std::to_string(index % 7)));
        // The parent index / 3 is smaller than index, so each station leads back to the host. For
        // example s39 hangs on s13, s13 on s4, and s4 on the host, which puts s39 in layer 3.
        edges.push_back(topologyEdge(index < 5 ? "host" : "s" + std::to_string(index / 3), id));
    }
    const TopologyLayout layout = topologyAutomaticLayout(nodes, edges);
    EXPECT_EQ(layout, topologyAutomaticLayout(nodes, edges));
    std::reverse(edges.begin(), edges.end());
    EXPECT_EQ(layout, topologyAutomaticLayout(nodes, edges));
    // Stations with equal names must still get an entry each, because the layout is keyed by id.
    EXPECT_EQ(layout.size(), nodes.size());
}

// An explicit centre replaces the default one, while the spacing stays the same: 100 + 330 = 430.
TEST(TopologyAutomaticLayout, CentresOnTheGivenPoint) {
    const std::vector<ProfinetTopologyNode> nodes{topologyNode("host", "eth0", true),
                                                  topologyNode("a", "A")};
    expectLayout(topologyAutomaticLayout(nodes, {topologyEdge("host", "a")}, {100, 50}),
                 {{"host", {100, 50}}, {"a", {430, 50}}}, "other centre");
}

} // namespace
} // namespace quillmont
