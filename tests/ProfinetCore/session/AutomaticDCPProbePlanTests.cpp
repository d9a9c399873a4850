/*
 * Checks the rules that pick which devices are probed automatically, using hand-built device lists
 * and no network. One part selects devices for a DCP Get by discovery source, leaving out the
 * adapter itself and devices already asked. The other plans directed Identify requests to the MAC
 * addresses around likely controllers that were never seen through DCP, with a VLAN for each
 * target. Both take what was done before as an argument, so the caller has to carry that set from
 * one plan to the next.
 */
#include "session/ProfinetAutomaticDCPProbePlan.hpp"

#include "SessionTestSupport.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace plan = ProfinetAutomaticDCPProbePlan;
using Source = ProfinetDCPDiscoverySource;
using Target = plan::DirectedIdentify;

using testing::probedDevice;

// Keeps order and letter case, so comparing the result checks both.
std::vector<std::string> macs(const std::vector<ProfinetDCPDevice>& devices) {
    std::vector<std::string> result;
    for (const auto& entry : devices) {
        result.push_back(entry.macAddress);
    }
    return result;
}

TEST(ProfinetAutomaticDCPProbePlan, DCPGetGoesToDevicesReachableOnLayerTwoOnce) {
    const std::vector<ProfinetDCPDevice> devices{
        probedDevice("00:0e:8c:00:00:01", {Source::lldp}),
        probedDevice("00:0e:8c:00:00:02", {Source::arp}),
        probedDevice("0a:00:00:00:00:0b", {Source::arp}), // the adapter itself
        probedDevice("00:0E:8C:00:00:03", {Source::dcpIdentify}),
        probedDevice("00:0e:8c:00:00:04", {Source::routedIP}),
        probedDevice("00:0e:8c:00:00:05", {Source::dcpIdentify, Source::lldp}),
        probedDevice("00:0e:8c:00:00:06", {Source::arp, Source::routedIP}),
    };
    // The adapter's MAC matches whatever its letter case.
    const std::optional<std::string> adapter = "0A:00:00:00:00:0B";
    // An ARP or DCP Identify source qualifies a device, even beside others as for 05 and 06. LLDP
    // alone (01) or a routed IP alone (04) does not. The device ending in 03 keeps its upper-case
    // spelling in the result.
    EXPECT_EQ(macs(plan::devicesForAutomaticGet(devices, adapter, {}, 256)),
              (std::vector<std::string>{"00:0e:8c:00:00:02", "00:0E:8C:00:00:03",
                                        "00:0e:8c:00:00:05", "00:0e:8c:00:00:06"}));
    // Requested MACs are kept lower-cased.
    EXPECT_EQ(macs(plan::devicesForAutomaticGet(devices, adapter,
                                                {"00:0e:8c:00:00:03", "00:0e:8c:00:00:05"}, 256)),
              (std::vector<std::string>{"00:0e:8c:00:00:02", "00:0e:8c:00:00:06"}));
    // Without a known adapter MAC, the adapter's own entry counts as an ordinary ARP device: 4 + 1
    // = 5.
    EXPECT_EQ(plan::devicesForAutomaticGet(devices, std::nullopt, {}, 256).size(), 5U);

    const struct {
        int64_t limit;
        std::size_t chosen;
    } limits[] = {{2, 2}, {0, 0}, {-1, 0}, {256, 4}};
    // The limit is signed, and a negative one selects nothing, just like 0. A limit of 256 leaves
    // the 4 eligible devices untouched.
    for (const auto& limit : limits) {
        const auto chosen = plan::devicesForAutomaticGet(devices, adapter, {}, limit.limit);
        EXPECT_EQ(chosen.size(), limit.chosen) << limit.limit;
        if (limit.chosen == 2) {
            // The limit keeps the first eligible devices in input order.
            EXPECT_EQ(macs(chosen),
                      (std::vector<std::string>{"00:0e:8c:00:00:02", "00:0E:8C:00:00:03"}));
        }
    }
}

TEST(ProfinetAutomaticDCPProbePlan, LikelySiemensControllers) {
    // Taking a pointer to member lets each row below set a single field on an otherwise bare LLDP
    // device, so that field alone accounts for the verdict.
    const auto withField = [](auto member, std::string value, std::string mac) {
        auto result = probedDevice(std::move(mac), {Source::lldp});
        result.*member = std::move(value);
        return result;
    };
    const std::string otherVendor = "00:30:de:00:00:01"; // WAGO
    // The two station name rows differ only in their MAC: the name is too weak a hint by itself
    // and counts only together with a matching vendor prefix.
    const struct {
        std::string name;
        ProfinetDCPDevice device;
        bool likely;
    } cases[] = {
        {"empty CPU model", withField(&ProfinetDCPDevice::cpuModel, "", otherVendor), true},
        {"order number", withField(&ProfinetDCPDevice::orderNumber, "x", otherVendor), true},
        {"CPU type", withField(&ProfinetDCPDevice::deviceType, "CPU 1516-3 PN/DP", otherVendor),
         true},
        {"CPU type with hyphen",
         withField(&ProfinetDCPDevice::lldpChassisID, "CPU-1214C", otherVendor), true},
        {"SIMATIC description",
         withField(&ProfinetDCPDevice::lldpSystemDescription, "SIMATIC NET", otherVendor), true},
        {"station name alone",
         withField(&ProfinetDCPDevice::lldpSystemName, "S7-1500 station", otherVendor), false},
        {"station name on a Siemens OUI",
         withField(&ProfinetDCPDevice::lldpSystemName, "S7-1500 station", "00:1b:1b:00:00:01"),
         true},
        {"nothing known", probedDevice(otherVendor, {Source::arp}), false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(plan::isLikelySiemensCPU(testCase.device), testCase.likely) << testCase.name;
    }
}

// Seen over LLDP only and carrying a CPU device type, so it passes as a likely controller that has
// not answered DCP. This is what the directed plan looks for.
ProfinetDCPDevice lldpController(std::string mac, std::optional<uint16_t> vlanID = std::nullopt) {
    auto controller = probedDevice(std::move(mac), {Source::lldp}, vlanID);
    controller.deviceType = "CPU 1516-3 PN/DP";
    return controller;
}

// Builds the expected list for plans in which all targets share one VLAN, in the order given.
std::vector<Target> targets(std::initializer_list<const char*> addresses,
                            std::optional<uint16_t> vlanID) {
    std::vector<Target> result;
    for (const char* address : addresses) {
        result.push_back({address, vlanID});
    }
    return result;
}

TEST(ProfinetAutomaticDCPProbePlan, DirectedIdentifySurroundsControllersThatNeverAnsweredDCP) {
    const auto controller = lldpController("00:1B:1B:12:34:56");
    // A radius of 2 around the last byte 56 gives 54 to 58, the controller's own address included.
    // The upper-case input comes out in lower case, both as target and as planned MAC.
    const auto alone = plan::directedIdentifyPlan({controller}, std::nullopt, {}, 2, 8);
    EXPECT_EQ(alone.plannedDeviceMACs, std::set<std::string>{"00:1b:1b:12:34:56"});
    EXPECT_EQ(alone.targets, targets({"00:1b:1b:12:34:54", "00:1b:1b:12:34:55", "00:1b:1b:12:34:56",
                                      "00:1b:1b:12:34:57", "00:1b:1b:12:34:58"},
                                     std::nullopt));

    // A DCP device next door is known already, and its VLAN is where the others listen.
    const auto withDCPNeighbour = plan::directedIdentifyPlan(
        {controller, probedDevice("00:1b:1b:12:34:55", {Source::dcpIdentify}, 20)},
        "00:1B:1B:12:34:58", {}, 2, 8);
    // Of 54 to 58, the neighbour 55 is left out as known and 58 as the adapter, which is matched
    // regardless of letter case. The controller has no VLAN of its own, so the targets take 20
    // from the neighbour.
    EXPECT_EQ(withDCPNeighbour.targets,
              targets({"00:1b:1b:12:34:54", "00:1b:1b:12:34:56", "00:1b:1b:12:34:57"}, 20));

    // A radius of 0 still targets the controller itself.
    EXPECT_EQ(plan::directedIdentifyPlan({controller}, std::nullopt, {}, 0, 8).targets,
              targets({"00:1b:1b:12:34:56"}, std::nullopt));

    // Planned once per session.
    EXPECT_EQ(plan::directedIdentifyPlan({controller}, std::nullopt, alone.plannedDeviceMACs, 2, 8),
              plan::DirectedIdentifyPlan{});
    // A controller that answered DCP itself needs no search.
    auto answered = controller;
    // The LLDP source stays in the set; the added DCP Identify source is enough to exclude the
    // controller.
    answered.discoverySources.insert(Source::dcpIdentify);
    EXPECT_EQ(plan::directedIdentifyPlan({answered}, std::nullopt, {}, 2, 8),
              plan::DirectedIdentifyPlan{});
}

TEST(ProfinetAutomaticDCPProbePlan, OverlappingWindowsTargetEachAddressOncePerVLAN) {
    // The last byte is hexadecimal: radius 1 gives 0f to 11 around 10, and 10 to 12 around 11. The
    // shared 10 and 11 appear once, leaving four targets instead of six.
    const auto sameVLAN = plan::directedIdentifyPlan(
        {lldpController("00:1b:1b:00:00:10", 5), lldpController("00:1b:1b:00:00:11", 5)},
        std::nullopt, {}, 1, 8);
    EXPECT_EQ(sameVLAN.targets, targets({"00:1b:1b:00:00:0f", "00:1b:1b:00:00:10",
                                         "00:1b:1b:00:00:11", "00:1b:1b:00:00:12"},
                                        5));

    const auto otherVLANs = plan::directedIdentifyPlan(
        {lldpController("00:1b:1b:00:00:11", 9), lldpController("00:1b:1b:00:00:10", 3)},
        std::nullopt, {}, 0, 8);
    // The controllers were given as 11, then 10, but the targets come out sorted by address.
    EXPECT_EQ(otherVLANs.targets,
              (std::vector<Target>{{"00:1b:1b:00:00:10", 3}, {"00:1b:1b:00:00:11", 9}}));
    const auto overlapping = plan::directedIdentifyPlan(
        {lldpController("00:1b:1b:00:00:11", 9), lldpController("00:1b:1b:00:00:10", 3)},
        std::nullopt, {}, 1, 8);
    // The same address on two VLANs makes two targets, so all six remain here, ordered by address
    // and then by VLAN.
    EXPECT_EQ(overlapping.targets, (std::vector<Target>{{"00:1b:1b:00:00:0f", 3},
                                                        {"00:1b:1b:00:00:10", 3},
                                                        {"00:1b:1b:00:00:10", 9},
                                                        {"00:1b:1b:00:00:11", 3},
                                                        {"00:1b:1b:00:00:11", 9},
                                                        {"00:1b:1b:00:00:12", 9}}));

    // The limit counts controllers, in the given order.
    const auto limited = plan::directedIdentifyPlan(
        {lldpController("00:1b:1b:00:00:11"), lldpController("00:1b:1b:00:00:40")}, std::nullopt,
        {}, 0, 1);
    // With a limit of 1 only the first controller is planned. The one ending in 40 is not marked
    // as planned either, so a later plan can still take it up.
    EXPECT_EQ(limited.plannedDeviceMACs, std::set<std::string>{"00:1b:1b:00:00:11"});
    // A negative limit plans no controller instead of being taken as unlimited.
    EXPECT_TRUE(
        plan::directedIdentifyPlan({lldpController("00:1b:1b:00:00:11")}, std::nullopt, {}, 0, -3)
            .targets.empty());
}

TEST(ProfinetAutomaticDCPProbePlan, TargetsHashByMACAndVLAN) {
    const std::hash<Target> hash;
    // Equal targets must hash alike for use in unordered containers. Unequal ones may collide, so
    // the next check compares the targets themselves: no VLAN is not the same as VLAN 0.
    EXPECT_EQ(hash({"00:1b:1b:00:00:10", 3}), hash({"00:1b:1b:00:00:10", 3}));
    EXPECT_NE(Target({"00:1b:1b:00:00:10", std::nullopt}), Target({"00:1b:1b:00:00:10", 0}));
}

} // namespace
} // namespace profinet
