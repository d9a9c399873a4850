/*
 * Checks how a node's trust level is derived from its host flag and station, and which label and
 * colour each level shows. The first test also fixes the order of allTopologyNodeTrusts, and the
 * second fixes which evidence wins when several kinds are present.
 */
#include "core/topology/TopologyNodeTrust.hpp"

#include <gtest/gtest.h>

namespace quillmont {
namespace {

using profinet::ProfinetStation;

// The table's order is part of the check: entry i must equal allTopologyNodeTrusts[i], so
// reordering either one fails.
TEST(TopologyNodeTrust, LabelsAndColoursInLegendOrder) {
    struct Case {
        TopologyNodeTrust trust;
        std::string_view label;
        SemanticColor color;
        std::string_view colorName;
    };
    const Case cases[] = {
        {TopologyNodeTrust::adapter, "Lokaler Adapter", SemanticColor::blue, "blue"},
        {TopologyNodeTrust::dcpVerified, "DCP bestätigt", SemanticColor::green, "green"},
        {TopologyNodeTrust::lldpConnected, "LLDP verbunden", SemanticColor::cyan, "cyan"},
        {TopologyNodeTrust::discovered, "Netzwerkfund", SemanticColor::orange, "orange"},
        {TopologyNodeTrust::unknown, "Unbekannter Peer", SemanticColor::secondary, "secondary"},
    };
    // Fatal because the loop uses one index for both sequences; with unequal lengths it could read
    // past the end of the shorter one.
    ASSERT_EQ(std::size(cases), allTopologyNodeTrusts.size());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& testCase = cases[index];
        EXPECT_EQ(allTopologyNodeTrusts[index], testCase.trust);
        EXPECT_EQ(label(testCase.trust), testCase.label);
        EXPECT_EQ(color(testCase.trust), testCase.color);
        EXPECT_EQ(toString(color(testCase.trust)), testCase.colorName);
    }
}

TEST(TopologyNodeTrust, DerivedFromHostFlagAndStation) {
    ProfinetStation verified;
    verified.id = "eth0-dcp-00:1b:1b:12:34:56";
    // The identity is default-constructed, so the expected dcpVerified cannot depend on what its
    // fields contain. The port added next makes this station qualify for lldpConnected as well,
    // which is what tests the precedence.
    verified.interfaceIdentity = profinet::ProfinetInterfaceIdentity{};
    verified.ports.push_back(profinet::ProfinetPort{});

    ProfinetStation withPorts;
    withPorts.ports.push_back(profinet::ProfinetPort{});

    const ProfinetStation plain;

    struct Case {
        const char* name;
        bool isHost;
        const ProfinetStation* station;
        TopologyNodeTrust trust;
    };
    // The expected precedence is host flag, missing station, identity, ports, then discovered. A
    // host stays an adapter even with a station that would otherwise be dcpVerified, and a null
    // station is valid input that gives unknown.
    const Case cases[] = {
        {"host without station", true, nullptr, TopologyNodeTrust::adapter},
        {"host with a verified station", true, &verified, TopologyNodeTrust::adapter},
        {"no station", false, nullptr, TopologyNodeTrust::unknown},
        {"identity wins over ports", false, &verified, TopologyNodeTrust::dcpVerified},
        {"ports without identity", false, &withPorts, TopologyNodeTrust::lldpConnected},
        {"neither", false, &plain, TopologyNodeTrust::discovered},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(topologyNodeTrust(testCase.isHost, testCase.station), testCase.trust)
            << testCase.name;
    }
}

} // namespace
} // namespace quillmont
