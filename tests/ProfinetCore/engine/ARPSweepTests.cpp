/*
 * Checks the ARP request frames that a sweep builds for an adapter, and the helpers that choose
 * its VLAN IDs and extra targets. The sweep tests make an adapter from literal addresses, hand it
 * to the frame builder with VLAN IDs, extra subnets and a limit on extra targets, and decode the
 * returned bytes into sender, target and tag. Decoding keeps the order of the frames, so comparing
 * whole lists also pins the order in which targets and VLANs come. One test compares raw bytes
 * instead; the decoder's fixed offsets rest on the layout it spells out.
 */
#include "engine/ProfinetARPSweep.hpp"

#include "../codec/Fixtures.hpp"

#include <gtest/gtest.h>

#include <map>

namespace profinet {
namespace {

using fixtures::hex;
namespace scanner = ProfinetDCPBPFScanner;

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d;
}

// The text must parse: value() throws on a failed result, which fails the test instead of letting
// it go on with no subnet.
ProfinetIPv4CIDR subnet(std::string_view text) {
    return ProfinetIPv4CIDR::fromText(text).value();
}

ProfinetDCPNetworkInterface adapter(std::optional<std::string> mac,
                                    std::vector<ProfinetIPv4AddressConfiguration> addresses) {
    ProfinetDCPNetworkInterface interface;
    interface.id = interface.name = "en7";
    interface.macAddress = std::move(mac);
    // Has to run before the move below, which leaves nothing dependable in the list to copy from.
    for (const auto& configuration : addresses) {
        interface.ipv4Addresses.push_back(configuration.ipAddress);
    }
    interface.ipv4AddressConfigurations = std::move(addresses);
    return interface;
}

ProfinetDCPNetworkInterface adapter24() {
    return adapter("02:00:00:00:00:01", {{"192.168.0.10", "255.255.255.0"}});
}

/// What one sweep frame asks: who sends, for which address, on which VLAN.
struct Probe {
    uint32_t sender = 0;
    uint32_t target = 0;
    std::optional<uint16_t> vlanID;
    // Compares the optional tag too: an untagged probe differs from one tagged with VLAN 0.
    bool operator==(const Probe&) const = default;
};

// Reads four bytes in network order, giving the same form as address(). The frame must reach at
// least offset + 4 bytes, as nothing here checks it.
uint32_t readUInt32(const std::vector<uint8_t>& frame, std::size_t offset) {
    return uint32_t(frame[offset]) << 24 | uint32_t(frame[offset + 1]) << 16 |
           uint32_t(frame[offset + 2]) << 8 | frame[offset + 3];
}

// Untagged, the 14-byte Ethernet header puts the ARP sender address at byte 28 and the target
// address at 38. An 802.1Q tag sits at byte 12 and pushes both back by four, to 32 and 42.
Probe probe(const std::vector<uint8_t>& frame) {
    EXPECT_EQ(frame.size(), 60U);
    const bool tagged = frame[12] == 0x81 && frame[13] == 0x00;
    const std::size_t shift = tagged ? 4 : 0;
    // Takes all 16 bits after the 81 00, not just the 12 of the ID, so a priority other than 0
    // would show up as a wrong VLAN. The bytes 01 2c give 300.
    return {readUInt32(frame, 28 + shift), readUInt32(frame, 38 + shift),
            tagged ? std::optional<uint16_t>(uint16_t(frame[14] << 8 | frame[15])) : std::nullopt};
}

std::vector<Probe> probes(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<Probe> result;
    for (const auto& frame : frames) {
        result.push_back(probe(frame));
    }
    return result;
}

// 0 and 4095 are reserved in 802.1Q and 5000 exceeds 12 bits, so all three are dropped. Merging
// gives the same list whichever argument comes first.
TEST(ProfinetARPSweep, VLANListsKeepValidDistinctIDsAscending) {
    EXPECT_EQ(scanner::normalizedVLANIDs({4095, 0, 5, 5, 1}), (std::vector<uint16_t>{1, 5}));
    EXPECT_EQ(scanner::normalizedVLANIDs({}), std::vector<uint16_t>{});
    EXPECT_EQ(scanner::mergedVLANIDs({10, 20}, {20, 5000, 3}), (std::vector<uint16_t>{3, 10, 20}));
    EXPECT_EQ(scanner::mergedVLANIDs({20, 5000, 3}, {10, 20}), (std::vector<uint16_t>{3, 10, 20}));
}

// Both forms end at 60 bytes, the Ethernet minimum without checksum: 42 bytes plus 18 of padding
// untagged, 46 plus 14 with the tag.
TEST(ProfinetARPSweep, RequestFramesMatchTheWireLayout) {
    const std::array<uint8_t, 6> mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(scanner::arpRequestFrame(mac, address(192, 168, 0, 10), address(192, 168, 0, 1),
                                       std::nullopt),
              hex("ff ff ff ff ff ff" // destination: broadcast
                  "02 00 00 00 00 01" // source: the adapter
                  "08 06"             // EtherType ARP
                  "00 01 08 00 06 04" // Ethernet, IPv4, address lengths 6 and 4
                  "00 01"             // operation: request
                  "02 00 00 00 00 01" // sender MAC
                  "c0 a8 00 0a"       // sender 192.168.0.10
                  "00 00 00 00 00 00" // target MAC unknown
                  "c0 a8 00 01"       // target 192.168.0.1
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")); // pad to 60
    EXPECT_EQ(scanner::arpRequestFrame(mac, address(192, 168, 0, 10), address(192, 168, 0, 1),
                                       uint16_t{0x1234}),
              hex("ff ff ff ff ff ff 02 00 00 00 00 01"
                  "81 00 02 34" // 802.1Q tag: priority 0, VLAN 0x234 (the ID keeps 12 bits)
                  "08 06 00 01 08 00 06 04 00 01"
                  "02 00 00 00 00 01 c0 a8 00 0a"
                  "00 00 00 00 00 00 c0 a8 00 01"
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00")); // pad to 60
}

TEST(ProfinetARPSweep, SlashTwentyFourProbesEveryOtherHostUntagged) {
    const auto frames = scanner::arpProbeFrames(adapter24(), {}, {}, 1024);
    // Hosts .1 to .254 make 254, less the adapter's own .10.
    ASSERT_EQ(frames.size(), 253U);
    std::vector<Probe> expected;
    for (uint8_t host = 1; host <= 254; ++host) {
        if (host != 10) {
            expected.push_back({address(192, 168, 0, 10), address(192, 168, 0, host), {}});
        }
    }
    EXPECT_EQ(probes(frames), expected);
}

TEST(ProfinetARPSweep, EachTargetGoesUntaggedFirstThenOnUpToEightVLANs) {
    const auto twoVLANs = probes(scanner::arpProbeFrames(adapter24(), {300, 7}, {}, 1024));
    ASSERT_EQ(twoVLANs.size(), 253U * 3);
    // The parentheses matter: with braces, std::vector would deduce a vector holding the two
    // iterators.
    EXPECT_EQ(std::vector(twoVLANs.begin(), twoVLANs.begin() + 3),
              (std::vector<Probe>{{address(192, 168, 0, 10), address(192, 168, 0, 1), {}},
                                  {address(192, 168, 0, 10), address(192, 168, 0, 1), 7},
                                  {address(192, 168, 0, 10), address(192, 168, 0, 1), 300}}));

    const auto tenVLANs =
        probes(scanner::arpProbeFrames(adapter24(), {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {}, 1024));
    // One untagged frame and eight tagged ones per target. The IDs are passed in descending order,
    // so the expected 1 to 8 shows that they are sorted before the list is cut; cutting first
    // would have kept 10 to 3.
    ASSERT_EQ(tenVLANs.size(), 253U * 9);
    std::vector<std::optional<uint16_t>> tags;
    for (std::size_t index = 0; index < 9; ++index) {
        tags.push_back(tenVLANs[index].vlanID);
    }
    EXPECT_EQ(tags, (std::vector<std::optional<uint16_t>>{{}, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ProfinetARPSweep, LargeSubnetsAreSweptFromTheBottomOnly) {
    const auto frames = probes(scanner::arpProbeFrames(
        adapter("02:00:00:00:00:01", {{"10.1.0.20", "255.255.0.0"}}), {}, {}, 1024));
    // Well over the 1024 passed in: that limit does not bound the adapter's own subnet.
    ASSERT_EQ(frames.size(), 4093U); // network + 1 ... network + 4094 without the adapter's own
    EXPECT_EQ(frames.front().target, address(10, 1, 0, 1));
    EXPECT_EQ(frames.back().target, address(10, 1, 15, 254)); // network + 4094
    EXPECT_EQ(
        std::count_if(frames.begin(), frames.end(),
                      [](const Probe& probe) { return probe.target == address(10, 1, 0, 20); }),
        0);
}

TEST(ProfinetARPSweep, HostRoutesProbeOnlyTheExtraSubnetsWithTheirAddressAsSender) {
    // Neither a /32 nor a /31 yields targets of its own here, so just the two hosts of the extra
    // /30 are left.
    for (const char* mask : {"255.255.255.255", "255.255.255.254"}) {
        const auto frames =
            probes(scanner::arpProbeFrames(adapter("02:00:00:00:00:01", {{"172.16.5.5", mask}}), {},
                                           {subnet("10.9.0.0/30")}, 1024));
        EXPECT_EQ(frames, (std::vector<Probe>{{address(172, 16, 5, 5), address(10, 9, 0, 1), {}},
                                              {address(172, 16, 5, 5), address(10, 9, 0, 2), {}}}))
            << mask;
    }
}

TEST(ProfinetARPSweep, NoFramesWithoutAUsableMACOrAddress) {
    // Gives the sweep something to probe, so an empty result can only come from the missing MAC or
    // sender address.
    const std::vector<ProfinetIPv4CIDR> extra{subnet("10.0.0.0/24")};
    // Hides the address() function for the rest of this test.
    const std::vector<ProfinetIPv4AddressConfiguration> address{{"192.168.0.10", "255.255.255.0"}};
    EXPECT_TRUE(scanner::arpProbeFrames(adapter(std::nullopt, address), {}, extra, 10).empty());
    EXPECT_TRUE(scanner::arpProbeFrames(adapter("02:00:00:00:01", address), {}, extra, 10).empty());
    EXPECT_TRUE(scanner::arpProbeFrames(adapter("02:00:00:00:00:01", {}), {}, extra, 10).empty());
    // Loopback, unspecified and unreadable addresses are no addresses to send from.
    EXPECT_TRUE(
        scanner::arpProbeFrames(adapter("02:00:00:00:00:01", {{"127.0.0.2", "255.0.0.0"},
                                                              {"0.0.0.0", "255.255.255.0"},
                                                              {"192.168.0.10", "0.0.0.0"},
                                                              {"not an address", "255.255.255.0"}}),
                                {}, extra, 10)
            .empty());
}

TEST(ProfinetARPSweep, ExtraSubnetsAddOnlyNewTargetsUpToTheLimit) {
    // The adapter's own subnet again: every address is known and none counts against the limit.
    EXPECT_EQ(scanner::arpProbeFrames(adapter24(), {}, {subnet("192.168.0.0/24")}, 1).size(), 253U);

    const auto frames = probes(scanner::arpProbeFrames(
        adapter24(), {}, {subnet("10.0.0.0/24"), subnet("10.0.1.0/24")}, 300));
    // Stops the test on a wrong count, since the iterator begin() + 253 below needs that many
    // frames. The adapter's own subnet comes first, the extras after it.
    ASSERT_EQ(frames.size(), 253U + 300U);
    std::vector<Probe> extras(frames.begin() + 253, frames.end());
    std::vector<Probe> expected;
    for (uint8_t host = 1; host <= 254; ++host) {
        expected.push_back({address(192, 168, 0, 10), address(10, 0, 0, host), {}});
    }
    // The first extra subnet uses up 254 of the 300, which leaves 46 for the second.
    for (uint8_t host = 1; host <= 46; ++host) {
        expected.push_back({address(192, 168, 0, 10), address(10, 0, 1, host), {}});
    }
    EXPECT_EQ(extras, expected);
}

TEST(ProfinetARPSweep, AdditionalTargetsCountDistinctNewAddresses) {
    const std::vector<ProfinetIPv4CIDR> subnets{subnet("10.0.0.0/30"), subnet("10.0.0.0/29")};
    const struct {
        // Signed, so that a negative limit can be passed; it yields no targets, like 0.
        int64_t limit;
        std::vector<uint32_t> targets;
    } cases[] = {
        {-1, {}},
        {0, {}},
        {1, {address(10, 0, 0, 1)}},
        // Each subnet offers as many candidates as the limit still allows: after the /30 two
        // remain, and the /29's first two candidates repeat the /30's hosts (costing nothing).
        {4, {address(10, 0, 0, 1), address(10, 0, 0, 2)}},
        {100,
         {address(10, 0, 0, 1), address(10, 0, 0, 2), address(10, 0, 0, 3), address(10, 0, 0, 4),
          address(10, 0, 0, 5), address(10, 0, 0, 6)}},
    };
    for (const auto& testCase : cases) {
        // Fresh for each case, because the call adds every target it returns to this set; the size
        // check below relies on that.
        std::unordered_set<uint32_t> known;
        EXPECT_EQ(scanner::additionalARPTargets(subnets, testCase.limit, known), testCase.targets)
            << testCase.limit;
        EXPECT_EQ(known.size(), testCase.targets.size());
    }
    // With .1 already known, only .2 of the /30 is returned, and it joins the set.
    std::unordered_set<uint32_t> known{address(10, 0, 0, 1)};
    EXPECT_EQ(scanner::additionalARPTargets({subnet("10.0.0.0/30")}, 5, known),
              std::vector<uint32_t>{address(10, 0, 0, 2)});
    EXPECT_TRUE(known.contains(address(10, 0, 0, 2)));
}

TEST(ProfinetARPSweep, AnEarlierConfigurationOfTheSameSubnetProbesALaterOnesAddress) {
    const auto frames = probes(
        scanner::arpProbeFrames(adapter("02:00:00:00:00:01", {{"192.168.0.10", "255.255.255.0"},
                                                              {"192.168.0.20", "255.255.255.0"}}),
                                {}, {}, 1024));
    // Every host once, from the first address; .20 is probed by .10, .10 by nobody.
    ASSERT_EQ(frames.size(), 253U);
    // Index 18 is .20: hosts .1 to .9 fill 0 to 8, .10 is left out, and .11 follows at 9.
    EXPECT_EQ(frames[18], (Probe{address(192, 168, 0, 10), address(192, 168, 0, 20), {}}));
}

} // namespace
} // namespace profinet
