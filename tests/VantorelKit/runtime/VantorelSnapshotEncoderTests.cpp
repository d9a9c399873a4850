#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelEvent.hpp"
#include "runtime/VantorelSnapshotEncoder.hpp"
#include "station/ProfinetStationCorrelator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace profinet {
namespace {

// A device answering DCP and its two LLDP ports, as a monitoring session reports them.
std::vector<ProfinetDCPDevice> plant(int count) {
    std::vector<ProfinetDCPDevice> devices;
    for (int index = 0; index < count; ++index) {
        const std::string name = "io-" + std::to_string(index);
        ProfinetDCPDevice device;
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:00:be:%02x:%02x", index / 64, (index % 64) * 4);
        device.macAddress = mac;
        device.interfaceName = "pn0";
        device.ipAddress = "10.20.1." + std::to_string(index + 1);
        device.subnetMask = "255.255.0.0";
        device.deviceName = name;
        device.dcpDeviceName = name;
        device.deviceType = "ET200SP";
        device.vendorID = 42;
        device.deviceID = 0x0313;
        device.deviceRole = 1;
        device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
        devices.push_back(device);
        for (int port = 1; port <= 2; ++port) {
            ProfinetDCPDevice neighbour;
            std::snprintf(mac, sizeof mac, "02:00:00:be:%02x:%02x", index / 64,
                          (index % 64) * 4 + port);
            neighbour.macAddress = mac;
            neighbour.interfaceName = "pn0";
            neighbour.lldpChassisID = name;
            neighbour.lldpPortID = "port-00" + std::to_string(port) + "." + name;
            neighbour.lldpSystemName = name;
            neighbour.lldpManagementAddress = device.ipAddress;
            neighbour.lldpTTL = 20;
            neighbour.discoverySources = {ProfinetDCPDiscoverySource::lldp};
            devices.push_back(neighbour);
        }
    }
    return devices;
}

struct Step {
    const char* what;
    std::function<void(std::vector<ProfinetDCPDevice>&)> change;
};

// Each step changes the devices of the step before and correlates them anew (with a later time,
// so the stations' times change as at rest); the encoder, fed every step in turn, must write
// what the codec writes for the whole event.
TEST(VantorelSnapshotEncoder, WritesWhatTheCodecWritesWhateverChangedSinceTheLastSnapshot) {
    const std::vector<Step> steps{
        {"the first snapshot", [](auto&) {}},
        {"the same devices again", [](auto&) {}},
        {"one device renamed", [](auto& devices) { devices[3].dcpDeviceName = "renamed"; }},
        {"a device in front of all others",
         [](auto& devices) {
             ProfinetDCPDevice newcomer = devices[0];
             newcomer.macAddress = "02:00:00:00:00:01";
             devices.insert(devices.begin(), newcomer);
         }},
        {"a device gone from the middle",
         [](auto& devices) { devices.erase(devices.begin() + 10); }},
        {"the order reversed", [](auto& devices) { std::reverse(devices.begin(), devices.end()); }},
        {"the same MAC on two adapters",
         [](auto& devices) {
             ProfinetDCPDevice twin = devices[5];
             twin.interfaceName = "pn1";
             devices.push_back(twin);
         }},
        {"no devices at all", [](auto& devices) { devices.clear(); }},
        {"all devices back", [](auto& devices) { devices = plant(40); }},
    };
    VantorelSnapshotEncoder encoder;
    auto devices = plant(40);
    std::vector<ProfinetStation> stations;
    Date time = dateFromSecondsSince1970(1'797'000'000.25);
    uint64_t sequence = 7;
    for (const auto& step : steps) {
        step.change(devices);
        time += std::chrono::duration<double>(5.125);
        stations = ProfinetStationCorrelator::correlate(devices, std::move(stations), time);
        const auto written = encoder.encode(sequence, time, devices, stations);
        const auto expected = VantorelCodec::encode(
            VantorelEvent{sequence, time, VantorelEventValue::snapshot(devices, stations)});
        ASSERT_TRUE(written) << step.what;
        ASSERT_TRUE(expected) << step.what;
        EXPECT_EQ(*written, *expected) << step.what;
        ++sequence;
    }
}

// A number JSON cannot write fails the event as the codec fails it, and the encoder forgets what
// it kept, so the next snapshot is written whole and right.
TEST(VantorelSnapshotEncoder, FailsOnANumberThatIsNotFiniteAndRecovers) {
    VantorelSnapshotEncoder encoder;
    const auto devices = plant(3);
    const Date time = dateFromSecondsSince1970(1'797'000'000.0);
    auto stations = ProfinetStationCorrelator::correlate(devices, {}, time);
    ASSERT_TRUE(encoder.encode(1, time, devices, stations));
    ASSERT_FALSE(stations.empty());
    auto broken = stations;
    broken[0].lastSeen = Date(std::chrono::duration<double>(std::numeric_limits<double>::infinity()));
    const auto failed = encoder.encode(2, time, devices, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, VantorelCodec::nonFiniteNumberMessage);
    const auto written = encoder.encode(3, time, devices, stations);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written,
              *VantorelCodec::encode(
                  VantorelEvent{3, time, VantorelEventValue::snapshot(devices, stations)}));
}

// At rest a snapshot repeats its stations with new dates only; such a station is written from
// its earlier text cut at its dates. Every kind of date moves here, one by one and all at once,
// and the text must stay what the codec writes, also for a station whose own texts hold the
// numbers the cutting looks for, and for a date that cannot be written.
TEST(VantorelSnapshotEncoder, WritesStationsWhoseDatesAloneMovedAsTheCodecDoes) {
    const Date start = dateFromSecondsSince1970(1'797'000'000.5);
    auto devices = plant(6);
    devices[2].deviceName = "7000000000000";
    devices[2].dcpDeviceName = "7000000000001";
    const auto correlated = ProfinetStationCorrelator::correlate(devices, {}, start);
    ASSERT_GE(correlated.size(), 3u);
    auto withEveryDate = correlated;
    for (auto& station : withEveryDate) {
        ProfinetInterfaceIdentity identity;
        identity.macAddress = station.id;
        identity.verifiedAt = start;
        station.interfaceIdentity = identity;
        station.sourceLastSeen[ProfinetDCPDiscoverySource::arp] = start;
    }
    using Move = std::function<void(ProfinetStation&, Date)>;
    const std::vector<std::pair<const char*, Move>> moves{
        {"last seen", [](auto& station, Date at) { station.lastSeen = at; }},
        {"first seen", [](auto& station, Date at) { station.firstSeen = at; }},
        {"one source",
         [](auto& station, Date at) {
             station.sourceLastSeen[ProfinetDCPDiscoverySource::arp] = at;
         }},
        {"verified", [](auto& station, Date at) { station.interfaceIdentity->verifiedAt = at; }},
        {"observations",
         [](auto& station, Date at) {
             for (auto& observation : station.observations) {
                 observation.observedAt = at;
             }
         }},
        {"ports",
         [](auto& station, Date at) {
             for (auto& port : station.ports) {
                 port.lastSeen = at;
             }
         }},
        {"all at once",
         [](auto& station, Date at) {
             station.lastSeen = at;
             station.sourceLastSeen[ProfinetDCPDiscoverySource::arp] = at;
             for (auto& port : station.ports) {
                 port.lastSeen = at;
             }
         }},
    };
    VantorelSnapshotEncoder encoder;
    auto stations = withEveryDate;
    Date time = start;
    uint64_t sequence = 1;
    const auto check = [&](const char* what) {
        const auto written = encoder.encode(sequence, time, devices, stations);
        const auto expected = VantorelCodec::encode(
            VantorelEvent{sequence, time, VantorelEventValue::snapshot(devices, stations)});
        ASSERT_TRUE(written) << what;
        ASSERT_TRUE(expected) << what;
        EXPECT_EQ(*written, *expected) << what;
        ++sequence;
    };
    check("the first snapshot");
    for (const auto& [what, move] : moves) {
        time += std::chrono::duration<double>(1.375);
        for (auto& station : stations) {
            move(station, time);
        }
        check(what);
    }
    // A date that cannot be written fails the snapshot as the codec fails it.
    auto broken = stations;
    broken[1].lastSeen =
        Date(std::chrono::duration<double>(std::numeric_limits<double>::infinity()));
    const auto failed = encoder.encode(sequence, time, devices, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, VantorelCodec::nonFiniteNumberMessage);
    time += std::chrono::duration<double>(2.0);
    for (auto& station : stations) {
        station.lastSeen = time;
    }
    check("after the failure");
}

} // namespace
} // namespace profinet
