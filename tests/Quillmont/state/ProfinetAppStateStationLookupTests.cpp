// The station a written MAC belongs to, the address shown for a station after an unverified
// Set-IP, and how discovery ends that record.

#include "Quillmont/state/DeviceActionTestSupport.hpp"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace quillmont::testing;

// Takes the MAC first and the adapter last, unlike the request, whose first field is the adapter.
// Mask and gateway are fixed, and later checks compare against them.
profinet::ProfinetDCPIPAssignmentRequest ipAssignment(const std::string& mac, const std::string& ip,
                                                      const std::string& adapter = "eth0") {
    return {adapter, mac, std::nullopt, ip, "255.255.255.0", "192.168.0.1", true};
}

TEST(StationLookup, AMACFindsItsStationByMACsConfirmationOrTheOneNearbyStation) {
    ActionFixture fixture;
    // "plc" is identified by DCP; "switch" only by LLDP ports and its vendor ID; "arp-only",
    // seen by ARP from a locally administered MAC, is no PROFINET station; "other" lies on
    // another adapter.
    auto plc = station("plc", "00:0e:8c:00:10:00", {"00:0e:8c:00:10:01"});
    auto sw = station("switch", std::nullopt, {"00:0e:8c:00:20:01", "00:0e:8c:00:20:02"});
    // The vendor ID makes this station count as a PROFINET station without a DCP identity, which
    // the match by nearness requires.
    sw.vendorID = 0x002A;
    // Found by its exact MAC, but not by a neighbouring one.
    auto arpOnly = station("arp-only", std::nullopt, {}, {"02:00:00:00:30:00"});
    auto other = station("other", "00:0e:8c:00:40:00", {}, {}, "eth1");
    fixture.state->setStations({plc, sw, arpOnly, other});
    // Two DCP stations 20 apart: a MAC in the middle is within 12 of both.
    auto left = station("left", "00:0e:8c:00:50:00");
    auto right = station("right", "00:0e:8c:00:50:14");

    // Nearness ends at 12: from the last port MAC ending in 02, the address ending in 0e lies 12
    // above and matches, while 0f lies 13 above and does not. Matches also stay within the given
    // adapter.
    const struct {
        const char* name;
        const char* mac;
        const char* adapter;
        std::optional<std::string> expected;
    } cases[] = {
        {"identity MAC", "00:0e:8c:00:10:00", "eth0", "plc"},
        {"port MAC written in upper case", "00:0E:8C:00:20:02", "eth0", "switch"},
        {"observation MAC", "02:00:00:00:30:00", "eth0", "arp-only"},
        {"two above the identity MAC", "00:0e:8c:00:10:02", "eth0", "plc"},
        {"twelve above a port MAC", "00:0e:8c:00:20:0e", "eth0", "switch"},
        {"thirteen above the last port MAC", "00:0e:8c:00:20:0f", "eth0", std::nullopt},
        {"near a station that is no PROFINET station", "02:00:00:00:30:01", "eth0", std::nullopt},
        {"the station's MAC on another adapter", "00:0e:8c:00:40:00", "eth0", std::nullopt},
        {"on its own adapter", "00:0e:8c:00:40:00", "eth1", "other"},
    };
    for (const auto& test : cases) {
        // Names the case in a failure, since all cases share one check.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(fixture.state->stationIDMatchingMAC(test.mac, test.adapter), test.expected);
    }

    // Replaces the earlier stations, so only these two can match. The hexadecimal ending 14 is 20,
    // which puts 0a at a distance of 10 from both.
    fixture.state->setStations({left, right});
    EXPECT_EQ(fixture.state->stationIDMatchingMAC("00:0e:8c:00:50:0a", "eth0"), std::nullopt)
        << "within 12 of two stations";
    // Two away from "left" but 18 from "right", so just one station is in reach and the match is
    // clear.
    EXPECT_EQ(fixture.state->stationIDMatchingMAC("00:0e:8c:00:50:02", "eth0"), "left");
}

// Plays a resolution in which the answering device has another MAC than the observed station. The
// answer alone must not link the two; the confirmation does.
TEST(StationLookup, AConfirmedTargetInAnyCaseFindsItsStation) {
    ActionFixture fixture;
    const auto observed = station("eth0-a", "00:0e:8c:01:00:00");
    fixture.showDevices({dcpDevice("00:0e:8c:01:00:00")});
    fixture.state->setStations({observed});
    profinet::ProfinetTargetResolutionResult found;
    found.observedMAC = "00:0e:8c:01:00:00";
    profinet::ProfinetTargetCandidate answering;
    // Its MAC is far from the station's, so a later match can only come from the confirmation and
    // not from nearness.
    answering.device = dcpDevice("02:00:00:77:00:00");
    found.candidates = {answering};
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) { gateway.resolution = found; });
    fixture.state->resolveTarget(observed);
    // The resolution must be over before its candidate can be confirmed.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->resolvingStationIDs().empty(); }));
    EXPECT_EQ(fixture.state->stationIDMatchingMAC("02:00:00:77:00:00", "eth0"), std::nullopt);
    fixture.state->confirmTarget("02:00:00:77:00:00", observed);
    EXPECT_EQ(fixture.state->stationIDMatchingMAC("02:00:00:77:00:00", "eth0"), "eth0-a");
    // The confirmation holds only on the adapter of the station it was given for.
    EXPECT_EQ(fixture.state->stationIDMatchingMAC("02:00:00:77:00:00", "eth1"), std::nullopt);
}

// Identity, port and observation MACs are joined in one set. Three go in, but the identity and the
// observation differ only in case, so two remain.
TEST(StationLookup, TheStationsMACsInLowerCase) {
    const auto record =
        station("s", "00:0E:8C:00:00:01", {"00:0E:8C:00:00:02"}, {"00:0e:8c:00:00:01"});
    EXPECT_EQ(quillmont::ProfinetAppState::stationMACAddresses(record),
              (std::set<std::string>{"00:0e:8c:00:00:01", "00:0e:8c:00:00:02"}));
}

TEST(ManualIPAddress, ShownUntilDiscoveryReportsTheWrittenAddress) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});
    ASSERT_EQ(fixture.state->stations().size(), 1u);
    // Fetches the station anew on each call, because the list may be rebuilt whenever devices or
    // records change.
    const auto shown = [&] {
        return fixture.state->manualIPAddress(fixture.state->stations().front());
    };
    // Without a record the address reported by discovery is shown.
    EXPECT_EQ(shown(), "192.168.0.10");

    // Written with an upper-case MAC; the record's key below is in lower case, so either spelling
    // leads to the same record.
    fixture.state->recordManualIPAddress(ipAssignment("00:0E:8C:01:02:03", "192.168.0.20"));
    EXPECT_EQ(shown(), "192.168.0.20");
    EXPECT_EQ(fixture.state->manualIPAddressForStation(
                  QString::fromStdString(fixture.state->stations().front().id)),
              "192.168.0.20");
    ASSERT_EQ(fixture.state->manualIPAddressAssignments().size(), 1u);
    EXPECT_EQ(fixture.state->manualIPAddressAssignments().begin()->first, "00:0e:8c:01:02:03");
    EXPECT_EQ(fixture.state->devices().front().ipAddress, "192.168.0.20")
        << "the shown device carries the written settings";

    // Discovery still reports the old address: the record stays.
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});
    EXPECT_EQ(fixture.state->manualIPAddressAssignments().size(), 1u);
    EXPECT_EQ(shown(), "192.168.0.20");

    // Discovery reports the written address: the record ends.
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.20")});
    EXPECT_TRUE(fixture.state->manualIPAddressAssignments().empty());
    EXPECT_EQ(shown(), "192.168.0.20");

    // A restart keeps records, a change of adapter forgets them.
    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:01:02:03", "192.168.0.30"));
    fixture.state->clearAndRestartDiscovery();
    EXPECT_EQ(fixture.state->manualIPAddressAssignments().size(), 1u);
    fixture.state->selectInterface({}, false);
    EXPECT_TRUE(fixture.state->manualIPAddressAssignments().empty());
    // The device of the last Set-IP goes together with the records when the adapter changes.
    EXPECT_FALSE(fixture.state->directConfigurationDevice());
}

TEST(ManualIPAddress, TheNewestOfAStationsRecordsIsShown) {
    ActionFixture fixture;
    // The station has an identity MAC and a port MAC, so two records can exist for it side by
    // side.
    fixture.state->setStations({station("plc", "00:0e:8c:00:10:00", {"00:0e:8c:00:10:01"})});
    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:00:10:01", "192.168.0.21"));
    // Keeps the times of the two records apart, since the newer one decides which address is
    // shown.
    QThread::msleep(5);
    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:00:10:00", "192.168.0.22"));
    EXPECT_EQ(fixture.state->manualIPAddress(fixture.state->stations().front()), "192.168.0.22");
    QThread::msleep(5);
    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:00:10:01", "192.168.0.23"));
    EXPECT_EQ(fixture.state->manualIPAddress(fixture.state->stations().front()), "192.168.0.23")
        << "a later Set-IP to the same MAC replaces its record";
    // Records are kept by MAC: the third call replaces the first one's entry, so three calls leave
    // two records.
    EXPECT_EQ(fixture.state->manualIPAddressAssignments().size(), 2u);
}

// Follows the device of the latest Set-IP through a shown MAC, an unknown MAC and an invalid one.
TEST(ManualIPAddress, RecordingPicksTheDirectDeviceThenAShownOneThenANewOne) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});

    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:01:02:03", "192.168.0.20"));
    ASSERT_TRUE(fixture.state->directConfigurationDevice());
    EXPECT_EQ(fixture.state->directConfigurationDevice()->dcpDeviceName, "io-03")
        << "taken from the shown device";
    // The gateway comes from the request, while the name above comes from the device already
    // shown.
    EXPECT_EQ(fixture.state->directConfigurationDevice()->gateway, "192.168.0.1");

    fixture.state->recordManualIPAddress(ipAssignment("00:0e:8c:09:09:09", "192.168.0.40"));
    // Only what the request supplies is filled in. The comparison covers the whole device, so a
    // name or other detail left over from the previous one would fail it.
    profinet::ProfinetDCPDevice fresh;
    fresh.macAddress = "00:0e:8c:09:09:09";
    fresh.interfaceName = "eth0";
    fresh.ipAddress = "192.168.0.40";
    fresh.subnetMask = "255.255.255.0";
    fresh.gateway = "192.168.0.1";
    EXPECT_EQ(fixture.state->directConfigurationDevice(), fresh)
        << "a MAC neither direct nor shown gives a device of its own";
    EXPECT_EQ(fixture.state->devices().size(), 1u) << "the shown devices stay as they are";

    // A copy, so that it keeps the records as they were before the next call.
    const auto before = fixture.state->manualIPAddressAssignments();
    // Text that is no MAC must change nothing: neither the records nor the device of the last
    // Set-IP.
    fixture.state->recordManualIPAddress(ipAssignment("not a mac", "192.168.0.50"));
    EXPECT_EQ(fixture.state->manualIPAddressAssignments(), before);
    EXPECT_EQ(fixture.state->directConfigurationDevice(), fresh);
}

} // namespace
