/*
 * Checks the value types that carry parsed port records: the identifier strings they build, their
 * equality and their hashes. No parser runs here; two helpers fill the types by hand, and the
 * tests change single fields or the order of peers.
 */
#include "rpc/ProfinetRPCPortDataReal.hpp"
#include "rpc/ProfinetRPCPortPeer.hpp"
#include "rpc/ProfinetRPCPortRecord.hpp"
#include "rpc/ProfinetRPCRecordBlock.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace profinet {
namespace {

ProfinetRPCPortPeer fullPeer() {
    return {"port-002", "plc-7", "00:0e:8c:aa:bb:cc", 50u, uint16_t(0x0010), uint16_t(0),
            uint32_t(1)};
}

ProfinetRPCPortRecord sampleRecord() {
    // The eight payload bytes also stand in the raw record below, after a header with length 0x0A:
    // 2 version bytes plus 8.
    ProfinetRPCRecordBlock block{0x020F, 1, 0, {0x00, 0x08, 'p', 'o', 'r', 't', '-', '0'},
                                 {"port-0"}};
    ProfinetRPCPortDataReal portData{0, 0x8001, "port-001", {fullPeer()}};
    return {0, 0, 0x8001, ProfinetRPCPortRecord::pdPortDataRealIndex, {block},
            {0x02, 0x0F, 0x00, 0x0A, 0x01, 0x00, 0x00, 0x08, 'p', 'o', 'r', 't', '-', '0'},
            portData};
}

TEST(ProfinetRPCRecords, IdentifiersJoinTheirNumbersAndTexts) {
    // Numbers are written in decimal: 0x8001 is 32769 and the record index 0x802A is 32810.
    EXPECT_EQ(sampleRecord().id(), "0-0-32769-32810");
    // The last part is the payload's size, not its content.
    EXPECT_EQ((ProfinetRPCRecordBlock{527, 1, 0, std::vector<uint8_t>(70), {}}.id()), "527-1-0-70");

    struct Case {
        ProfinetRPCPortPeer peer;
        const char* id;
    };
    // The chassis ID comes first, then the MAC address, then "unknown"; a missing port ID becomes
    // "port". An empty chassis ID counts as present, hence "-port".
    const Case cases[] = {
        {{}, "unknown-port"},
        {{std::nullopt, std::nullopt, "00:0e:8c:aa:bb:cc"}, "00:0e:8c:aa:bb:cc-port"},
        {{"port-002", "plc-7", "00:0e:8c:aa:bb:cc"}, "plc-7-port-002"},
        {{"port-002", std::nullopt, std::nullopt}, "unknown-port-002"},
        {{std::nullopt, "", std::nullopt}, "-port"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.peer.id(), testCase.id);
    }
}

TEST(ProfinetRPCRecords, PeerEqualityTellsAbsentFromZero) {
    ProfinetRPCPortPeer absent;
    ProfinetRPCPortPeer zero;
    zero.linkState = 0;
    EXPECT_NE(absent, zero);
    EXPECT_EQ(fullPeer(), fullPeer());

    // Every field takes part in equality and hashing.
    std::unordered_set<ProfinetRPCPortPeer> peers{fullPeer()};
    ProfinetRPCPortPeer changed = fullPeer();
    changed.mediaType = 2;
    EXPECT_NE(changed, fullPeer());
    EXPECT_FALSE(peers.contains(changed));
    EXPECT_TRUE(peers.contains(fullPeer()));

    ProfinetRPCPortDataReal portData{0, 0x8001, "port-001", {fullPeer(), absent}};
    ProfinetRPCPortDataReal reordered{0, 0x8001, "port-001", {absent, fullPeer()}};
    // Peers are compared in order, so the same two peers swapped make a different port.
    EXPECT_NE(portData, reordered);
    EXPECT_EQ(std::hash<ProfinetRPCPortDataReal>{}(portData),
              std::hash<ProfinetRPCPortDataReal>{}(ProfinetRPCPortDataReal(portData)));
}

} // namespace
} // namespace profinet
