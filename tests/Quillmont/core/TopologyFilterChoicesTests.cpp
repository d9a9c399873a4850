/*
 * Checks the text forms of the three topology filter enums and the starting values of the graph
 * view state. toString and the parsing functions must undo each other, and text that matches no
 * enumerator exactly must parse to nullopt. The second test pins the defaults of a fresh
 * TopologyGraphViewState and the canvas constants.
 */
#include "core/topology/TopologyFilterChoices.hpp"
#include "core/topology/TopologyGraphViewState.hpp"

#include <gtest/gtest.h>

namespace quillmont {
namespace {

TEST(TopologyFilterChoices, RawValuesRoundTripAndNothingElseIsAccepted) {
    // The loops run over EnumCases, so an enumerator added there is covered without a change here.
    for (const auto visibility : profinet::json::EnumCases<TopologyVisibility>::all) {
        EXPECT_EQ(topologyVisibility(toString(visibility)), visibility);
    }
    for (const auto filter : profinet::json::EnumCases<TopologyStationStatusFilter>::all) {
        EXPECT_EQ(topologyStationStatusFilter(toString(filter)), filter);
    }
    for (const auto filter : profinet::json::EnumCases<TopologyEvidenceFilter>::all) {
        EXPECT_EQ(topologyEvidenceFilter(toString(filter)), filter);
    }
    // The round trip alone would still pass if a spelling changed in both directions at once;
    // these literals pin the spelling itself.
    EXPECT_EQ(toString(TopologyVisibility::connected), "connected");
    EXPECT_EQ(toString(TopologyStationStatusFilter::unresolved), "unresolved");
    EXPECT_EQ(toString(TopologyEvidenceFilter::uncertain), "uncertain");

    // Matching is exact: a capital letter or a space at either end is enough for a rejection.
    for (const char* text : {"", "Connected", "ALL", " all", "inferred", "verified ", "none"}) {
        EXPECT_EQ(topologyVisibility(text), std::nullopt) << text;
        EXPECT_EQ(topologyEvidenceFilter(text), std::nullopt) << text;
    }
    EXPECT_EQ(topologyStationStatusFilter("Verified"), std::nullopt);
    EXPECT_EQ(topologyEvidenceFilter("lldp"), TopologyEvidenceFilter::lldp);
    EXPECT_EQ(topologyVisibility("all"), TopologyVisibility::all);
}

TEST(TopologyGraphViewState, StartsAtItsDefaults) {
    const TopologyGraphViewState state;
    EXPECT_TRUE(state.customPositions.empty());
    EXPECT_TRUE(state.dragOrigins.empty());
    EXPECT_EQ(state.layoutRevision, 0);
    EXPECT_EQ(state.visibility, TopologyVisibility::connected);
    EXPECT_EQ(state.manufacturerFilter, std::nullopt);
    EXPECT_EQ(state.stationStatusFilter, TopologyStationStatusFilter::all);
    EXPECT_EQ(state.evidenceFilter, TopologyEvidenceFilter::all);
    EXPECT_EQ(state.vlanFilter, std::nullopt);
    EXPECT_EQ(state.selectedNodeID, std::nullopt);
    EXPECT_EQ(state.canvasScale, 1.0);
    EXPECT_EQ(state.canvasOffset, (TopologySize{0, 0}));
    EXPECT_EQ(state.canvasDragOrigin, std::nullopt);

    namespace Constants = TopologyGraphConstants;
    // The centre is half the canvas size, 12000 / 2 and 8000 / 2. The layout tests expect the same
    // point as the default centre, so the two have to change together.
    EXPECT_EQ(Constants::canvasSize, (TopologySize{12000, 8000}));
    EXPECT_EQ(Constants::nodeSize, (TopologySize{250, 150}));
    EXPECT_EQ(Constants::canvasCenter, (TopologyPoint{6000, 4000}));
    // The starting scale of 1.0 has to stay within these two limits.
    EXPECT_EQ(Constants::minimumCanvasScale, 0.25);
    EXPECT_EQ(Constants::maximumCanvasScale, 2.5);
}

} // namespace
} // namespace quillmont
