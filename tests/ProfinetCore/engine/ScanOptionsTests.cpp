/*
 * Checks the values a scan is configured with: the destination's text form, which doubles as its
 * JSON form, and the clean-up the options constructor applies to VLAN IDs, subnets and the host
 * limit. Each test builds its values directly, so no adapter or scan is involved.
 */
#include "engine/ProfinetDCPScanOptions.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

// Calling value() on text that does not parse throws, so a mistyped literal fails the test at
// once.
ProfinetIPv4CIDR subnet(std::string_view text) {
    return ProfinetIPv4CIDR::fromText(text).value();
}

TEST(ProfinetDCPScanDestination, RawValuesAreExactAndDoubleAsJSON) {
    EXPECT_EQ(scanDestinationFromString("broadcast"), ProfinetDCPScanDestination::broadcast);
    EXPECT_EQ(scanDestinationFromString("multicast"), ProfinetDCPScanDestination::multicast);
    EXPECT_EQ(scanDestinationFromString("both"), ProfinetDCPScanDestination::both);
    // Matching is case-sensitive and has no default: a wrong spelling gives nullopt, not a
    // fallback destination.
    EXPECT_EQ(scanDestinationFromString("Both"), std::nullopt);
    EXPECT_EQ(scanDestinationFromString(""), std::nullopt);

    EXPECT_EQ(json::decodeText<ProfinetDCPScanDestination>(R"("multicast")").value(),
              ProfinetDCPScanDestination::multicast);
    EXPECT_EQ(json::encodeText(ProfinetDCPScanDestination::both), R"("both")");
    EXPECT_FALSE(json::decodeText<ProfinetDCPScanDestination>(R"("anycast")"));
    // The settings window lists the cases in this order.
    EXPECT_EQ(
        json::EnumCases<ProfinetDCPScanDestination>::all,
        (std::array{ProfinetDCPScanDestination::broadcast, ProfinetDCPScanDestination::multicast,
                    ProfinetDCPScanDestination::both}));
}

TEST(ProfinetDCPScanOptions, ConstructorNormalisesVLANsSubnetsAndHostLimit) {
    const ProfinetDCPScanOptions options(
        ProfinetDCPScanDestination::multicast, "00:1b:1b:12:34:56", {0, 10, 4095, 10, 3},
        {subnet("10.0.1.0/24"), subnet("10.0.0.0/16"), subnet("10.0.1.0/24"), subnet("10.0.0.0/8")},
        1024, true, true);
    // 0 and 4095 are dropped, as 802.1Q reserves both; the rest keep their order and their
    // duplicates.
    EXPECT_EQ(options.vlanIDs, (std::vector<uint16_t>{10, 10, 3}));
    // Subnets, unlike VLAN IDs, are sorted and made unique: equal addresses go by prefix length,
    // so /8 precedes /16.
    EXPECT_EQ(options.additionalARPSubnets,
              (std::vector{subnet("10.0.0.0/8"), subnet("10.0.0.0/16"), subnet("10.0.1.0/24")}));
    EXPECT_EQ(options.maximumAdditionalARPHosts, 1024);
    EXPECT_EQ(options.destination, ProfinetDCPScanDestination::multicast);
    EXPECT_EQ(options.targetMAC, "00:1b:1b:12:34:56");
    EXPECT_TRUE(options.includeARPSweep);
    EXPECT_TRUE(options.verbose);

    // The limit is clamped to 1..65536, both ends included: -5 becomes 1 and 70000 becomes 65536.
    const struct {
        int64_t given;
        int64_t stored;
    } limits[] = {{-5, 1}, {0, 1}, {70000, 65536}, {1024, 1024}, {65536, 65536}};
    for (const auto& limit : limits) {
        const ProfinetDCPScanOptions clamped(ProfinetDCPScanDestination::both, std::nullopt, {}, {},
                                             limit.given, false, false);
        EXPECT_EQ(clamped.maximumAdditionalARPHosts, limit.stored) << limit.given;
    }
}

} // namespace
} // namespace profinet
