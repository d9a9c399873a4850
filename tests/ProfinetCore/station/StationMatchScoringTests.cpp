/*
 * Checks how a device sighting is scored against a known station. Each test builds a station
 * through stationWith, scores a sighting against it and compares the total and often the evidence
 * entries behind it. Points add up per matching criterion, so fixtures are kept sparse: an
 * accidental second match would change the expected sum. The last two tests cover the MAC rule,
 * one by comparing the scorer with a separately computed answer on random input, the other by
 * testing the OUI comparison directly.
 */
#include "StationTestSupport.hpp"

#include "station/ProfinetMACAddress.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace profinet {
namespace {

using namespace stationtest;
using namespace ProfinetStationCorrelator;
using Confidence = ProfinetIdentityConfidence;

class ProfinetStationMatchScoring : public ::testing::Test {
protected:
    // The tests compare evidence texts literally, so the text table is emptied before each test; a
    // table left in place by other code could change the wording.
    void SetUp() override { L10n::useTable({}); }
};

// The id and interface are set before change runs, so a test can still override them. The MAC
// inside the id earns no points: the alias check below scores 0 although the sighting has that
// same address.
ProfinetStation stationWith(auto change) {
    ProfinetStation station;
    station.id = "eth0-lldp-02:00:00:00:00:01";
    station.interfaceName = "eth0";
    change(station);
    return station;
}

// The address comes first here and the name second. The source MAC ends in 09, only 8 away from
// the sightings ending in 01, yet no mac-range evidence appears, because that criterion looks at
// the station's ports and not at its observations.
ProfinetObservation observedAddress(std::optional<std::string> ip,
                                    std::optional<std::string> name = {}) {
    return {"eth0", Source::arp, "02:00:00:00:00:09", std::move(ip), std::move(name), {}, at(0)};
}

ProfinetPort portAt(std::string mac, std::optional<std::string> systemName = {}) {
    return {std::move(mac), "p1", {}, std::move(systemName), {}, {}, {}, at(0)};
}

// Order is preserved, so comparing the result with a list checks the sequence of the evidence as
// well as its content.
std::vector<std::string> kinds(const MatchScore& match) {
    std::vector<std::string> result;
    for (const auto& item : match.evidence) {
        result.push_back(item.kind);
    }
    return result;
}

TEST_F(ProfinetStationMatchScoring, ManagementAddressPrefersTheLLDPAddress) {
    // The trailing space in the observed address must not prevent the match, and the evidence text
    // must show the address without it.
    const auto station = stationWith(
        [](ProfinetStation& s) { s.observations = {observedAddress("192.168.0.10 ")}; });
    auto sighting = addressDevice("02:00:00:00:00:01", "192.168.0.10", {Source::lldp});
    const auto match = score(sighting, station);
    EXPECT_EQ(match.score, 60);
    ASSERT_EQ(match.evidence.size(), 1U);
    EXPECT_EQ(match.evidence[0],
              (ProfinetIdentityEvidence{"management-ip", "Matching management IP 192.168.0.10",
                                        Confidence::confirmed}));

    sighting.lldpManagementAddress = "10.0.0.5";
    EXPECT_EQ(score(sighting, station).score, 0);

    // No emptiness test: a blank address matches a blank one.
    const auto blank =
        stationWith([](ProfinetStation& s) { s.observations = {observedAddress(" ")}; });
    EXPECT_EQ(score(addressDevice("02:00:00:00:00:01", "", {Source::arp}), blank).score, 60);
}

TEST_F(ProfinetStationMatchScoring, NamesSerialsAndProductCriteria) {
    auto named = device("02:00:00:00:00:01", {Source::dcpIdentify});
    named.dcpDeviceName = "PLC-1";
    // The name is found through the port's system name, ignoring letter case. The port MAC ends in
    // hex 20, which is 31 away from the sighting's 01 and so outside the window of 12; the 55
    // points come from the name alone.
    const auto byPortName =
        stationWith([](ProfinetStation& s) { s.ports = {portAt("02:00:00:00:00:20", "plc-1")}; });
    const auto match = score(named, byPortName);
    EXPECT_EQ(match.score, 55);
    EXPECT_EQ(match.evidence.at(0).detail, "Matching station name plc-1");
    // An alias is not compared, even when it equals the device name apart from letter case.
    const auto byAlias = stationWith([](ProfinetStation& s) { s.aliasName = "plc-1"; });
    EXPECT_EQ(score(named, byAlias).score, 0);

    auto serial = device("02:00:00:00:00:01", {Source::dcpIdentify});
    // Blank serials do not match each other, unlike the blank addresses above.
    serial.serialNumber = "  ";
    EXPECT_EQ(score(serial, stationWith([](ProfinetStation& s) { s.serialNumber = " "; })).score,
              0);
    // Case and outer whitespace are ignored, but the inner space is part of the serial and stays
    // in the evidence text.
    serial.serialNumber = "S C-ABC";
    const auto serialMatch =
        score(serial, stationWith([](ProfinetStation& s) { s.serialNumber = "s c-abc\n"; }));
    EXPECT_EQ(serialMatch.score, 45);
    EXPECT_EQ(serialMatch.evidence.at(0).detail, "Matching serial number s c-abc");

    auto product = device("02:00:00:00:00:01", {Source::dcpIdentify});
    product.vendorID = 0x2A;
    product.deviceID = 0x0A01;
    product.orderNumber = "6ES7 155-6AU01-0BN0";
    product.deviceType = "ET 200SP";
    const auto sameProduct = stationWith([](ProfinetStation& s) {
        s.vendorID = 0x2A;
        s.deviceID = 0x0A01;
        s.orderNumber = "6es7 155-6au01-0bn0";
        s.deviceType = "et 200sp";
    });
    const auto productMatch = score(product, sameProduct);
    EXPECT_EQ(productMatch.score, 60);
    EXPECT_EQ(kinds(productMatch),
              (std::vector<std::string>{"order-number", "device-type", "vendor-device"}));
    // Vendor and device ID count only as a pair. Without the device ID the equal vendor ID earns
    // nothing, and the score falls by 20, from 60 to 40.
    auto noDeviceID = sameProduct;
    noDeviceID.deviceID.reset();
    EXPECT_EQ(score(product, noDeviceID).score, 40);
}

TEST_F(ProfinetStationMatchScoring, MACWithinTwelveOfAnLLDPPort) {
    const auto device16 = device("00:1b:1b:00:00:10", {Source::dcpIdentify});
    struct Case {
        std::vector<std::string> ports;
        int expected;
    };
    // The device ends in hex 10, which is 16. Ports ending in 04 and 1C are exactly 12 away and
    // still count, while 03 is 13 away and does not. Two ports in range give 20 points once, not
    // 40. A differing OUI or dashes as separators give nothing.
    const Case cases[] = {
        {{"00:1b:1b:00:00:04"}, 20}, {{"00:1b:1b:00:00:03"}, 0},
        {{"00:1c:1b:00:00:04"}, 0},  {{"00:1b:1b:00:00:04", "00:1b:1b:00:00:11"}, 20},
        {{"00:1B:1B:00:00:1C"}, 20}, {{"00-1b-1b-00-00-04"}, 0},
    };
    for (const auto& testCase : cases) {
        const auto station = stationWith([&](ProfinetStation& s) {
            for (const auto& mac : testCase.ports) {
                s.ports.push_back(portAt(mac));
                s.ports.back().macAddress = mac; // as read from JSON, letter case kept
            }
        });
        EXPECT_EQ(score(device16, station).score, testCase.expected) << testCase.ports[0];
    }
    // The OUI must match too: the window does not reach across an OUI boundary.
    const auto edge =
        stationWith([](ProfinetStation& s) { s.ports = {portAt("00:1b:1b:ff:ff:fa")}; });
    // The two addresses are only 7 apart as numbers, from 1b:ff:ff:fa to 1c:00:00:01, so the
    // differing OUI alone is what rules the match out.
    EXPECT_EQ(score(device("00:1b:1c:00:00:01", {Source::lldp}), edge).score, 0);
}

TEST_F(ProfinetStationMatchScoring, EveryCriterionGivesTheFullScoreInTableOrder) {
    auto full = dcpDevice("00:1b:1b:00:00:10", "plc-1", "192.168.0.10");
    full.serialNumber = "SN1";
    full.orderNumber = "6ES7";
    full.deviceType = "S7-1500";
    full.vendorID = 42;
    full.deviceID = 1;
    const auto station = stationWith([](ProfinetStation& s) {
        s.ports = {portAt("00:1b:1b:00:00:11", "plc-1")};
        s.observations = {observedAddress("192.168.0.10")};
        s.serialNumber = "sn1";
        s.orderNumber = "6es7";
        s.deviceType = "S7-1500";
        s.vendorID = 42;
        s.deviceID = 1;
    });
    // The parts are 60 for the address, 55 for the name, 45 for the serial, 40 for order number
    // and device type together, 20 for the vendor and device pair and 20 for the MAC, which makes
    // 240.
    const auto match = score(full, station);
    EXPECT_EQ(match.score, 240);
    EXPECT_EQ(kinds(match),
              (std::vector<std::string>{"management-ip", "station-name", "serial", "order-number",
                                        "device-type", "vendor-device", "mac-range"}));
    EXPECT_EQ(match.evidence.back().detail, "Interface MAC is within ±12 of an LLDP port MAC");
}

// The scorer compares MACs as numbers; this holds it to the rule as written: same OUI by
// hasSameOUI, and the device's lower-cased MAC among the candidate addresses around the port.
TEST_F(ProfinetStationMatchScoring, MACRangeFollowsTheCandidateAddressRule) {
    // The fixed seed makes a failure repeatable with the same standard library; the distribution's
    // mapping may differ between libraries.
    std::mt19937 random(11);
    const auto pick = [&](const std::vector<std::string>& values) {
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
    };
    // Bases and ends are joined into one string, so many results are deliberately malformed:
    // missing digits, dashes, extra colons, stray spaces. In the last base the escape takes
    // exactly four hex digits, 00a0, and the following 00 already belongs to the MAC.
    const std::vector<std::string> bases{
        "00:1b:1b:00:00:",  "00:1B:1B:00:00:", "00:1b:1a:ff:ff:",  "ff:ff:ff:ff:ff:",
        "00:00:00:00:00:",  "0:1b:1b:00:00:",  "00-1b-1b-00-00-",  ":00:1b:1b:00:00:",
        " 00:1b:1b:00:00:", "00:1b:1b:0000:",  "00:1b:1b:00:00:0", "\u00a000:1b:1b:00:00:"};
    const std::vector<std::string> ends{"00", "01", "0c", "0D",  "10",       "f3", "f4",
                                        "ff", "1",  "0g", "10 ", "10\u00a0", "10:"};
    int matched = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string portMAC = pick(bases) + pick(ends);
        const std::string deviceMAC = pick(bases) + pick(ends);
        const auto candidates = ProfinetMACAddress::candidateAddresses(
            portMAC, ProfinetMACAddress::defaultCandidateWindow);
        // Only the device MAC is lower-cased before the search, so an end such as 0D can still be
        // found among the candidates.
        const bool expected =
            hasSameOUI(portMAC, deviceMAC) &&
            std::ranges::find(candidates, text::lowercased(deviceMAC)) != candidates.end();
        const auto station = stationWith([&](ProfinetStation& s) {
            s.ports = {portAt("02:00:00:00:00:00")};
            // Overwriting the field after construction hands the random text to the scorer exactly
            // as it was joined.
            s.ports[0].macAddress = portMAC;
        });
        const auto match = score(device(deviceMAC, {Source::lldp}), station);
        // The station offers nothing else to match, so a score of 20 means that the MAC criterion
        // alone was met.
        EXPECT_EQ(match.score == 20, expected)
            << "port '" << portMAC << "' device '" << deviceMAC << "'";
        matched += expected ? 1 : 0;
    }
    EXPECT_GT(matched, 40); // enough positive cases to mean something
}

// Letter case and leading empty fields are ignored, but dashes are not accepted as separators.
// Five octets are refused even though the first three agree, so the whole address has to be
// complete.
TEST_F(ProfinetStationMatchScoring, SameOUI) {
    EXPECT_FALSE(hasSameOUI("00-1b-1b-00-00-01", "00:1b:1b:00:00:02"));
    EXPECT_TRUE(hasSameOUI("00:1B:1B:00:00:01", "00:1b:1b:ff:ff:ff"));
    EXPECT_TRUE(hasSameOUI("::00:1b:1b:00:00:01", "00:1b:1b:ff:ff:ff"));
    EXPECT_FALSE(hasSameOUI("00:1b:1b:00:00", "00:1b:1b:ff:ff"));
    EXPECT_FALSE(hasSameOUI("00:1b:1c:00:00:01", "00:1b:1b:00:00:01"));
}

} // namespace
} // namespace profinet
