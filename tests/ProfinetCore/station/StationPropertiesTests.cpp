/*
 * Checks the values a station derives from its own fields: name, primary address, configuration
 * target, confidence, vendor recognition and freshness. The small builders fill only the fields a
 * test needs, and the tests then add or replace sources step by step to show which one wins. Blank
 * or unusable values must be passed over in favour of the next source rather than returned.
 */
#include "StationTestSupport.hpp"

#include "station/ProfinetStation.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using namespace stationtest;
using Confidence = ProfinetIdentityConfidence;
using Freshness = ProfinetStationFreshness;

ProfinetInterfaceIdentity identity(std::optional<std::string> name, std::optional<std::string> ip,
                                   std::string mac = "02:00:00:00:00:01") {
    return {std::move(mac), std::move(name), std::move(ip), {}, {}, {}, at(0)};
}

// The name comes before the address here, while the record itself takes the address first. Both
// are optional strings, so swapping them compiles without an error and silently tests the wrong
// field.
ProfinetObservation observation(Source source, std::optional<std::string> name,
                                std::optional<std::string> ip,
                                std::string mac = "02:00:00:00:00:01") {
    return {"eth0", source, std::move(mac), std::move(ip), std::move(name), {}, at(0)};
}

// The system name is left empty, so a port built here supplies an address and a MAC but no station
// name.
ProfinetPort port(std::optional<std::string> managementAddress,
                  std::string mac = "02:00:00:00:00:02") {
    return {std::move(mac), "port-001", {}, {}, std::move(managementAddress), {}, {}, at(0)};
}

TEST(ProfinetStationProperties, StationNameSkipsAddressesAndIPv4LookingNames) {
    ProfinetStation station;
    station.interfaceIdentity = identity("plc-1", {});
    station.aliasName = "line-3";
    EXPECT_EQ(station.stationName(), "plc-1");

    // A blank identity name and an observed name that is really an IPv4 address are both skipped,
    // which leaves the alias.
    station.interfaceIdentity = identity("  ", {});
    station.observations = {observation(Source::dcpIdentify, "192.168.0.10", {})};
    EXPECT_EQ(station.stationName(), "line-3");

    struct Case {
        const char* candidate;
        std::optional<std::string> expected;
    };
    // Four numeric parts up to 255 count as an address, even with leading zeros as in
    // 010.000.000.001. A part of 256, a missing or empty part, a trailing dot or a plus sign makes
    // the text an ordinary name. Names are returned trimmed.
    const Case cases[] = {
        {"10.0.0.1", std::nullopt}, {"010.000.000.001", std::nullopt}, {"10.0.0.256", "10.0.0.256"},
        {"10.0.0", "10.0.0"},       {"10.0.0.1.", "10.0.0.1."},        {"1..2.3", "1..2.3"},
        {"+1.2.3.4", "+1.2.3.4"},   {"  Line 3\n", "Line 3"},
    };
    for (const auto& testCase : cases) {
        ProfinetStation named;
        named.aliasName = testCase.candidate;
        EXPECT_EQ(named.stationName(), testCase.expected) << testCase.candidate;
    }

    // The alias equals the port's management address apart from letter case, so it is not accepted
    // as a name.
    ProfinetStation ipv6;
    ipv6.ports = {port("fe80::1")};
    ipv6.aliasName = "FE80::1";
    EXPECT_EQ(ipv6.stationName(), std::nullopt);
    ipv6.displayName = "shown";
    EXPECT_EQ(ipv6.stationName(), std::nullopt); // displayName is not a candidate
}

TEST(ProfinetStationProperties, PrimaryAddressAndConfigurationTarget) {
    ProfinetStation station;
    // One observation has no address and the other a blank one. Neither may stop the search, which
    // goes on to the port's management address and returns it trimmed.
    station.observations = {observation(Source::arp, {}, {}), observation(Source::arp, {}, " ")};
    station.ports = {port(" 10.1.1.5 ")};
    EXPECT_EQ(station.primaryIPAddress(), "10.1.1.5");
    EXPECT_EQ(station.configurationMAC(), std::nullopt);
    EXPECT_FALSE(station.isConfigurationTargetVerified());

    // A usable observed address wins over the port's, and the identity's address set next wins
    // over both.
    station.observations.push_back(observation(Source::arp, {}, "10.1.1.6"));
    EXPECT_EQ(station.primaryIPAddress(), "10.1.1.6");
    station.interfaceIdentity = identity({}, "10.1.1.7", "00:1B:1B:00:00:01");
    EXPECT_EQ(station.primaryIPAddress(), "10.1.1.7");
    // The configuration MAC appears only once there is an interface identity, and it comes out in
    // lower case. The target counts as verified from the same moment.
    EXPECT_EQ(station.configurationMAC(), "00:1b:1b:00:00:01");
    EXPECT_TRUE(station.isConfigurationTargetVerified());

    ProfinetStation empty;
    EXPECT_EQ(empty.primaryIPAddress(), std::nullopt);
}

TEST(ProfinetStationProperties, ConfidenceAndRoutedOnly) {
    ProfinetStation station;
    EXPECT_EQ(station.confidence(), Confidence::unresolved);
    // Without evidence, having an identity is enough for confirmed. As soon as evidence exists it
    // decides instead, so a single possible entry lowers the result.
    station.interfaceIdentity = identity({}, {});
    EXPECT_EQ(station.confidence(), Confidence::confirmed);
    station.evidence = {{"mac-range", "m", Confidence::possible}};
    EXPECT_EQ(station.confidence(), Confidence::possible);
    station.evidence.push_back({"order-number", "o", Confidence::probable});
    // The strongest entry sits in the middle of the list, so taking the first or the last one
    // would give possible instead of probable.
    station.evidence.push_back({"device-type", "t", Confidence::possible});
    EXPECT_EQ(station.confidence(), Confidence::probable);

    ProfinetStation routed;
    EXPECT_FALSE(routed.isRoutedOnly());
    routed.observations = {observation(Source::routedIP, {}, "10.0.0.1")};
    // A last-seen time for ARP does not end the routed-only state; only an ARP observation does. A
    // station with no observations is not routed-only either.
    routed.sourceLastSeen[Source::arp] = at(0);
    EXPECT_TRUE(routed.isRoutedOnly());
    routed.observations.push_back(observation(Source::arp, {}, "10.0.0.1"));
    EXPECT_FALSE(routed.isRoutedOnly());
}

TEST(ProfinetStationProperties, SiemensOrProfinetByEachTestAlone) {
    // The baseline has a neutral name and a source MAC that must not be recognised. Each call
    // changes one thing, so a true result can be traced to that change alone.
    const auto make = [](auto change) {
        ProfinetStation station;
        station.displayName = "host";
        station.observations = {observation(Source::arp, {}, {}, "02:00:00:00:00:09")};
        change(station);
        return station.isSiemensOrProfinet();
    };
    EXPECT_FALSE(make([](ProfinetStation&) {}));
    EXPECT_TRUE(make([](ProfinetStation& s) { s.interfaceIdentity = identity({}, {}); }));
    EXPECT_TRUE(make([](ProfinetStation& s) {
        s.observations.push_back(observation(Source::dcpIdentify, {}, {}));
    }));
    EXPECT_TRUE(make([](ProfinetStation& s) { s.vendorID = 42; }));
    EXPECT_FALSE(make([](ProfinetStation& s) { s.vendorID = 43; }));
    EXPECT_TRUE(make([](ProfinetStation& s) { s.vendorName = "Siemens AG"; }));
    EXPECT_TRUE(make([](ProfinetStation& s) { s.displayName = "Line SIMATIC HMI"; }));
    // The unusual capitals show that the keyword is found regardless of letter case and inside a
    // longer text.
    EXPECT_TRUE(make([](ProfinetStation& s) { s.deviceType = "ProfiNet IO"; }));
    EXPECT_TRUE(make([](ProfinetStation& s) { s.ports = {port({}, "00:1b:1b:00:00:02")}; }));
    EXPECT_TRUE(
        make([](ProfinetStation& s) { s.observations[0].sourceMAC = "00:0E:8C:01:02:03"; }));
    // The prefix has to stand at the very start and use colons. A leading space or dashes prevent
    // recognition, whereas upper-case digits, as in the check before, do not.
    EXPECT_FALSE(make([](ProfinetStation& s) { s.observations[0].sourceMAC = " 00:1b:1b:0:0:1"; }));
    EXPECT_FALSE(
        make([](ProfinetStation& s) { s.observations[0].sourceMAC = "00-1b-1b-00-00-01"; }));
}

TEST(ProfinetStationProperties, FreshnessBoundsBelongToTheFresherState) {
    struct Case {
        double age;
        Freshness expected;
    };
    // Ages of exactly 15, 45 and 120 still belong to the fresher state, and anything above moves
    // to the next. A negative age, where the given time lies before the last sighting, counts as
    // online.
    const Case cases[] = {
        {-5, Freshness::online},   {0, Freshness::online},        {15, Freshness::online},
        {15.5, Freshness::recent}, {45, Freshness::recent},       {45.001, Freshness::silent},
        {120, Freshness::silent},  {120.001, Freshness::offline}, {86400, Freshness::offline}};
    ProfinetStation station;
    station.lastSeen = at(1'000'000);
    // The first sighting lies far back, so measuring from it by mistake would make every case
    // offline.
    station.firstSeen = at(0);
    for (const auto& testCase : cases) {
        EXPECT_EQ(station.freshness(at(1'000'000 + testCase.age)), testCase.expected)
            << testCase.age;
    }
}

} // namespace
} // namespace profinet
