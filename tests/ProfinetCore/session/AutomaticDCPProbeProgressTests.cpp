/*
 * Runs a progress object through series of monitoring passes and compares its answers with the
 * stateless plan functions. The progress object keeps the MACs already asked for a Get and those
 * already planned for a directed Identify, so the first test reads both sets before each take
 * call, hands them to the plan functions and checks how the sets grew. Another test repeats passes
 * over one collection until nothing is left and looks for repeats. The last one feeds in counts of
 * started and answered Gets and checks the limit for the next pass. Each table row starts with a
 * new progress object, because state carries over between passes.
 */
#include "session/ProfinetAutomaticDCPProbeProgress.hpp"

#include "SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace profinet {
namespace {

namespace plan = ProfinetAutomaticDCPProbePlan;
using Source = ProfinetDCPDiscoverySource;

using testing::probedDevice;

// The device type is what makes this a controller: the forged ones below have no Siemens OUI and
// still count as anchors. By default it is known from LLDP alone.
ProfinetDCPDevice controller(std::string mac, std::set<Source> sources = {Source::lldp}) {
    auto result = probedDevice(std::move(mac), std::move(sources));
    result.deviceType = "CPU 1516-3 PN/DP";
    return result;
}

// Each call allocates a new collection, so two snapshots of equal records are still two different
// objects. The cases below depend on that difference.
ProfinetDeviceSnapshot snapshot(std::vector<ProfinetDCPDevice> devices) {
    return std::make_shared<const std::vector<ProfinetDCPDevice>>(std::move(devices));
}

std::vector<std::string> macs(const std::vector<ProfinetDCPDevice>& devices) {
    std::vector<std::string> result;
    for (const auto& entry : devices) {
        result.push_back(entry.macAddress);
    }
    return result;
}

// Same for a list of pointers, none of which may be null. Order and repeats are kept, so lists
// with different element types can be compared as MACs.
std::vector<std::string> macs(const std::vector<const ProfinetDCPDevice*>& devices) {
    std::vector<std::string> result;
    for (const auto* entry : devices) {
        result.push_back(entry->macAddress);
    }
    return result;
}

/// A plant as a flood leaves it: a few real devices among many forged ones, some read already.
std::vector<ProfinetDCPDevice> plant(std::size_t forged) {
    std::vector<ProfinetDCPDevice> devices{
        probedDevice("00:0e:8c:00:00:01", {Source::dcpIdentify}, 20),
        probedDevice("00:0e:8c:00:00:02", {Source::arp}),
        controller("00:1b:1b:00:00:10"),
        controller("00:1b:1b:00:00:20", {Source::arp}),
        probedDevice("0a:00:00:00:00:0b", {Source::arp}), // the adapter itself
        probedDevice("00:0e:8c:00:00:03", {Source::dcpIdentify, Source::lldp}, 10),
        probedDevice("00:0e:8c:00:00:04", {Source::lldp}),
    };
    for (std::size_t index = 0; index < forged; ++index) {
        char mac[32];
        // The low 16 bits of the index fill the last two octets, so index 40 ends in 00:28 and
        // MACs repeat only beyond 65536 devices. The same index gives the same record, which makes
        // plant(40) the beginning of plant(70).
        std::snprintf(mac, sizeof mac, "06:f1:00:00:%02x:%02x", unsigned(index >> 8 & 0xff),
                      unsigned(index & 0xff));
        devices.push_back(index % 3 == 0   ? probedDevice(mac, {Source::dcpIdentify})
                          : index % 3 == 1 ? controller(mac)
                                           : probedDevice(mac, {Source::arp}));
    }
    return devices;
}

/// One monitoring pass: the collection it plans, the adapter's MAC, the limits, the window.
struct Pass {
    // An index into the test's collections: 0 and 1 hold equal records, 2 the grown plant, 3 is
    // null and 4 is empty.
    int collection;
    std::optional<std::string> adapterMAC;
    int64_t getLimit;
    int64_t anchorLimit;
    int64_t window;
};

// Whatever the passes, each answers what the pure plans answer for the same collection and
// the MACs planned before it: going on where the last pass stopped changes nothing.
TEST(ProfinetAutomaticDCPProbeProgress, PlansWhatThePurePlansPlanPassAfterPass) {
    const std::vector<ProfinetDeviceSnapshot> collections{
        snapshot(plant(40)),
        // The same records in a new collection, then one grown by devices read already and new.
        snapshot(plant(40)),
        snapshot(plant(70)),
        nullptr,
        snapshot({}),
    };
    // Upper case here and lower case in plant(), so the passes also cover an adapter MAC that
    // differs from its record only in case.
    const std::optional<std::string> adapter = "0A:00:00:00:00:0B";
    // The first case outlasts its plant: of its records at most 32 can be read and 17 planned,
    // while twelve passes of 4 and 2 allow 48 and 24. The last passes therefore run with nothing
    // left.
    const struct {
        std::string name;
        std::vector<Pass> passes;
    } cases[] = {
        {"one collection to its end", std::vector<Pass>(12, Pass{0, adapter, 4, 2, 2})},
        {"limits and windows change",
         {{0, adapter, 3, 1, 0},
          {0, adapter, 0, 0, 1},
          {0, adapter, -1, 3, 12},
          {0, adapter, 5, 8, 4},
          {0, adapter, 256, 8, 2},
          {0, adapter, 256, 8, 2}}},
        {"a new collection of the same records, then a grown one",
         {{0, adapter, 5, 2, 2},
          {1, adapter, 5, 2, 2},
          {1, adapter, 5, 2, 2},
          {2, adapter, 7, 3, 2},
          {2, adapter, 256, 8, 2},
          {2, adapter, 256, 8, 2}}},
        {"the adapter's MAC comes, changes and goes",
         {{0, std::nullopt, 3, 1, 1},
          {0, adapter, 3, 1, 1},
          {0, "00:0E:8C:00:00:02", 3, 1, 1},
          {0, std::nullopt, 256, 8, 1},
          {0, adapter, 256, 8, 1}}},
        {"no collection, an empty one, then one",
         {{3, adapter, 4, 2, 2},
          {4, adapter, 4, 2, 2},
          {0, adapter, 4, 2, 2},
          {3, adapter, 4, 2, 2},
          {0, adapter, 256, 8, 2}}},
    };
    // The plan functions take a device list, not a snapshot, so a null snapshot is compared with
    // the plan for no devices.
    static const std::vector<ProfinetDCPDevice> none;
    for (const auto& testCase : cases) {
        ProfinetAutomaticDCPProbeProgress progress;
        std::size_t passNumber = 0;
        for (const auto& pass : testCase.passes) {
            const auto& collection = collections[static_cast<std::size_t>(pass.collection)];
            const auto& devices = collection ? *collection : none;
            const auto context = testCase.name + ", pass " + std::to_string(++passNumber);

            // This must be a copy taken before the take call, which adds to the set. Read
            // afterwards, it would make the plan function skip the very devices expected here.
            const auto requestedBefore = progress.requestedMACs();
            const auto expectedGets = plan::devicesForAutomaticGet(devices, pass.adapterMAC,
                                                                   requestedBefore, pass.getLimit);
            EXPECT_EQ(macs(progress.takeAutomaticGets(collection, pass.adapterMAC, pass.getLimit)),
                      macs(expectedGets))
                << context;
            auto requestedAfter = requestedBefore;
            for (const auto& chosen : expectedGets) {
                requestedAfter.insert(chosen.macAddress);
            }
            EXPECT_EQ(progress.requestedMACs(), requestedAfter) << context;

            const auto plannedBefore = progress.plannedMACs();
            // The window goes before the anchor limit, the reverse of their order in Pass. Both
            // are int64_t there, so swapping them would still compile.
            const auto expectedPlan = plan::directedIdentifyPlan(
                devices, pass.adapterMAC, plannedBefore, pass.window, pass.anchorLimit);
            EXPECT_EQ(progress.takeDirectedIdentify(collection, pass.adapterMAC, pass.window,
                                                    pass.anchorLimit),
                      expectedPlan)
                << context;
            auto plannedAfter = plannedBefore;
            plannedAfter.insert(expectedPlan.plannedDeviceMACs.begin(),
                                expectedPlan.plannedDeviceMACs.end());
            EXPECT_EQ(progress.plannedMACs(), plannedAfter) << context;
        }
    }
}

TEST(ProfinetAutomaticDCPProbeProgress, EveryDeviceIsReadAndEveryControllerPlannedOnce) {
    const auto collection = snapshot(plant(30));
    ProfinetAutomaticDCPProbeProgress progress;
    std::vector<std::string> read;
    std::vector<std::string> anchors;
    // 25 Gets at 3 a pass need nine passes, and 14 anchors at 2 a pass need seven. The remaining
    // passes would show a device that is handed out again.
    for (int pass = 0; pass < 40; ++pass) {
        for (const auto& mac : macs(progress.takeAutomaticGets(collection, std::nullopt, 3))) {
            read.push_back(mac);
        }
        const auto planned = progress.takeDirectedIdentify(collection, std::nullopt, 1, 2);
        anchors.insert(anchors.end(), planned.plannedDeviceMACs.begin(),
                       planned.plannedDeviceMACs.end());
    }
    // Readable: the two DCP and three ARP devices of the plant, ten forged DCP and ten forged
    // ARP ones; anchors: two controllers, two devices with a Siemens OUI that never answered DCP
    // and ten forged controllers.
    EXPECT_EQ(read.size(), 25U);
    EXPECT_EQ(std::set<std::string>(read.begin(), read.end()).size(), read.size());
    EXPECT_EQ(anchors.size(), 14U);
    EXPECT_EQ(std::set<std::string>(anchors.begin(), anchors.end()).size(), anchors.size());
    // The device on VLAN 10 comes after the one on VLAN 20, so taking the first DCP device would
    // give the wrong answer.
    EXPECT_EQ(progress.lowestDCPVLAN(collection), uint16_t{10});
    EXPECT_EQ(progress.lowestDCPVLAN(snapshot({})), std::nullopt);
}

TEST(ProfinetAutomaticDCPProbeProgress, PassesStartFewerGetsWhileTheyGoUnanswered) {
    // Hides the Pass above inside this test; nextLimit is the limit expected once the counts of
    // this pass are noted.
    struct Pass {
        std::size_t started;
        std::size_t answered;
        int64_t nextLimit;
    };
    // Most rows fit eight times the answers, held between 32 and 256: 5 answers give 40, 20 give
    // 160, and 1 gives 32 instead of 8. The row with 3 started and 2 answered stays at 256, so a
    // small pass that is mostly answered does not lower the limit.
    const struct {
        std::string name;
        std::vector<Pass> passes;
    } cases[] = {
        {"a plant that answers", {{256, 256, 256}, {40, 40, 256}, {3, 2, 256}}},
        {"a flood, then answers again",
         {{256, 0, 32}, {32, 0, 32}, {32, 4, 32}, {32, 5, 40}, {40, 32, 256}}},
        {"a few answers among many", {{256, 20, 160}, {160, 1, 32}}},
        {"a pass without Gets changes nothing", {{256, 0, 32}, {0, 0, 32}}},
    };
    for (const auto& testCase : cases) {
        ProfinetAutomaticDCPProbeProgress progress;
        EXPECT_EQ(progress.automaticGetLimit(), 256) << testCase.name;
        std::size_t passNumber = 0;
        for (const auto& pass : testCase.passes) {
            progress.noteAutomaticGets(pass.started, pass.answered);
            EXPECT_EQ(progress.automaticGetLimit(), pass.nextLimit)
                << testCase.name << ", pass " << ++passNumber;
        }
    }
}

} // namespace
} // namespace profinet
