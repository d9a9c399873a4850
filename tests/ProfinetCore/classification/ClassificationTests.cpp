/*
 * Pins down how a discovered device is classified and how a device list is ordered for display.
 * The class comes from the first rule that matches, and the order then compares class, IPv4
 * address, name and MAC. The tests build devices with just the fields a rule needs, starting from
 * a MAC that triggers no vendor rule unless that is the point. The sorting tests check the
 * comparison function, the sort key, the list sort and the quick comparison of key fields against
 * each other, since callers may use one in place of another.
 */
#include "model/ProfinetDCPDeviceClassification.hpp"

#include "model/ProfinetDCPDevicePresentation.hpp"

#include "text/L10n.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace profinet {
namespace {

using Class = ProfinetDCPDeviceClassification;
using Source = ProfinetDCPDiscoverySource;

// 02:… MACs are locally administered: no registry owner, no Siemens OUI.
ProfinetDCPDevice device(std::string mac, std::set<Source> sources,
                         std::optional<std::string> ip = std::nullopt) {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = "eth0";
    result.ipAddress = std::move(ip);
    result.discoverySources = std::move(sources);
    return result;
}

// Several devices satisfy more than one rule, so the expected class shows which rule comes first:
// vendor ID and identity text, then the MAC's OUI, then DCP, then LLDP, with ARP and routed IP
// last.
TEST(DeviceClassification, FirstMatchingRuleDecides) {
    // Seen by ARP alone, yet the vendor ID settles the class before the sources are considered.
    auto vendor42 = device("02:00:00:00:00:01", {Source::arp});
    vendor42.vendorID = 0x002A;
    auto simaticType = device("02:00:00:00:00:02", {Source::lldp});
    simaticType.deviceType = "SIMATIC ET 200SP";
    // No source at all: the name text is enough to confirm the device.
    auto s7Name = device("02:00:00:00:00:03", {});
    s7Name.deviceName = "plc S7-1500 line 2";
    // "S71200" lacks the hyphen that "S7-1500" has above, so it does not count as identity text
    // and the device falls through to the DCP rule.
    auto s7NoSeparator = device("02:00:00:00:00:04", {Source::dcpIdentify});
    s7NoSeparator.deviceType = "S71200";
    // The OUI matches in lower case too, and it wins although the device also answered DCP
    // Identify.
    auto siemensOUILowerCase = device("00:1b:1b:00:00:05", {Source::dcpIdentify});
    auto siemensOUIOnlyARP = device("00:0E:8C:00:00:06", {Source::arp});
    // A vendor ID other than 0x002A confirms nothing, and DCP takes precedence over LLDP when both
    // saw the device.
    auto controller = device("02:00:00:00:00:07", {Source::dcpIdentify, Source::lldp});
    controller.vendorID = 0x0120;
    controller.deviceRole = 0x02;
    auto lldpSwitch = device("02:00:00:00:00:08", {Source::lldp, Source::arp});
    lldpSwitch.lldpSystemName = "core-switch";
    auto arpOnly = device("02:00:00:00:00:09", {Source::arp});
    auto routedOnly = device("02:00:00:00:00:0a", {Source::routedIP});
    auto noSource = device("02:00:00:00:00:0b", {});

    // The entries refer to the local devices above instead of copying them, so those must outlive
    // the table.
    const struct {
        const ProfinetDCPDevice& device;
        Class expected;
        std::string_view reason;
    } cases[] = {
        {vendor42, Class::siemensConfirmed, "DCP vendor ID 0x002A"},
        {simaticType, Class::siemensConfirmed, "DCP/LLDP identity text"},
        {s7Name, Class::siemensConfirmed, "DCP/LLDP identity text"},
        {s7NoSeparator, Class::profinetDevice, "DCP Identify responder"},
        {siemensOUILowerCase, Class::siemensMACVendor, "Siemens MAC/OUI"},
        {siemensOUIOnlyARP, Class::siemensMACVendor, "Siemens MAC/OUI"},
        {controller, Class::profinetDevice, "DCP Identify responder"},
        {lldpSwitch, Class::lldpDevice, "LLDP only"},
        {arpOnly, Class::layer2Participant, "ARP only"},
        {routedOnly, Class::layer2Participant, "Routed IP scan"},
        {noSource, Class::layer2Participant, "ARP only"},
    };
    // The reasons and titles below are compared as English text, so an empty table is installed
    // before the first of them is asked for.
    L10n::useTable({});
    for (const auto& testCase : cases) {
        EXPECT_EQ(classification(testCase.device), testCase.expected) << testCase.device.macAddress;
        EXPECT_EQ(classificationReason(testCase.device), testCase.reason)
            << testCase.device.macAddress;
    }
    // The identity text comes back in lower case.
    EXPECT_EQ(siemensIdentityText(simaticType), "simatic et 200sp");
    EXPECT_EQ(sortRank(Class::layer2Participant), 4);
    EXPECT_EQ(toString(Class::siemensMACVendor), "siemensMACVendor");
    EXPECT_EQ(title(Class::lldpDevice), "LLDP device");
}

TEST(DeviceClassification, IPv4SortValue) {
    const struct {
        std::optional<std::string> address;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"10.0.0.9", 0x0A000009},     {"192.168.000.010", 0xC0A8000A},
        {"10..0.0.9", 0x0A000009}, // the empty part is dropped, four remain
        {"10.0.0.9.", 0x0A000009},    {" 10.0.0.9", std::nullopt},
        {"10.0.0.9.1", std::nullopt}, {"10.0.0", std::nullopt},
        {"10.0.0.256", std::nullopt}, {"fe80::1", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ipSortValue(testCase.address), testCase.value)
            << testCase.address.value_or("(absent)");
    }
}

// A mixed segment as discovery sees it, listed in the order it must be shown.
std::vector<ProfinetDCPDevice> segmentInDisplayOrder() {
    auto cpu = device("02:00:00:00:01:01", {Source::dcpIdentify, Source::lldp}, "10.0.0.10");
    cpu.vendorID = 0x002A;
    cpu.dcpDeviceName = "plc-line1";
    auto et200 = device("02:00:00:00:01:02", {Source::dcpIdentify}, "10.0.0.20");
    et200.deviceType = "ET 200SP";
    et200.vendorID = 0x002A;
    // Has no address, yet precedes every PROFINET device below because class is compared before
    // address.
    auto siemensPortMAC = device("00:1b:1b:00:00:03", {Source::arp});
    auto io9 = device("02:00:00:00:02:01", {Source::dcpIdentify}, "10.0.0.9");
    io9.dcpDeviceName = "io-b";
    auto io10 = device("02:00:00:00:02:02", {Source::dcpIdentify}, "10.0.0.10");
    io10.dcpDeviceName = "io-a";
    // Shares its address with io10, so the name decides. Compared byte by byte "IO-B" would
    // precede "io-a"; it follows because letter case does not decide.
    auto ioSameAddressLaterName = device("02:00:00:00:02:03", {Source::dcpIdentify}, "10.0.0.10");
    ioSameAddressLaterName.dcpDeviceName = "IO-B";
    // A missing address sorts after every present one within the class, even though this name
    // would come first alphabetically.
    auto ioWithoutAddress = device("02:00:00:00:02:04", {Source::dcpIdentify});
    ioWithoutAddress.dcpDeviceName = "aaa-first-by-name";
    auto switchA = device("02:00:00:00:03:01", {Source::lldp}, "10.0.0.2");
    switchA.lldpSystemName = "switch-a";
    auto switchNoAddress = device("02:00:00:00:03:02", {Source::lldp});
    switchNoAddress.lldpSystemName = "switch-b";
    auto host = device("02:00:00:00:04:01", {Source::arp}, "10.0.0.100");
    auto routed = device("02:00:00:00:04:02", {Source::routedIP}, "172.16.0.1");
    // This pair has no address, so it follows the two hosts of the same class. The names differ
    // only in case, and the MACs ascend in the listed order.
    auto sameNameUpper = device("02:00:00:00:05:01", {Source::arp});
    sameNameUpper.deviceType = "Printer";
    auto sameNameLower = device("02:00:00:00:05:02", {Source::arp});
    sameNameLower.deviceType = "printer";
    return {cpu,
            et200,
            siemensPortMAC,
            io9,
            io10,
            ioSameAddressLaterName,
            ioWithoutAddress,
            switchA,
            switchNoAddress,
            host,
            routed,
            sameNameUpper,
            sameNameLower};
}

// Sorts shuffled copies of the list in two ways, with sortDevices and with sortsBefore as a plain
// comparator, and both must restore the listed order each time.
TEST(DeviceOrder, ClassThenAddressThenNameThenMAC) {
    const auto expected = segmentInDisplayOrder();
    auto shuffled = expected;
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        auto sorted = shuffled;
        sortDevices(sorted);
        ASSERT_EQ(sorted, expected) << "round " << round;
        std::stable_sort(shuffled.begin(), shuffled.end(), sortsBefore);
        ASSERT_EQ(shuffled, expected) << "round " << round;
    }
    // Neighbours must compare strictly, true one way and false the other. A tie between two of
    // them would let the sorted result depend on the shuffle.
    for (std::size_t index = 0; index + 1 < expected.size(); ++index) {
        EXPECT_TRUE(sortsBefore(expected[index], expected[index + 1])) << index;
        EXPECT_FALSE(sortsBefore(expected[index + 1], expected[index])) << index;
    }
}

// The list sort must be stable: records with equal keys keep their input order, while the one with
// the lower MAC moves from third place to the front.
TEST(DeviceOrder, EqualKeysKeepTheirOrder) {
    // Same adapter, MAC and name, different details: equal keys.
    auto first = device("02:00:00:00:00:01", {Source::arp}, "10.0.0.1");
    first.lldpTTL = 1;
    auto second = first;
    second.lldpTTL = 2;
    auto third = first;
    third.lldpTTL = 3;
    auto before = device("02:00:00:00:00:00", {Source::arp}, "10.0.0.1");
    std::vector<ProfinetDCPDevice> devices{first, second, before, third};
    sortDevices(devices);
    EXPECT_EQ(devices, (std::vector<ProfinetDCPDevice>{before, first, second, third}));
    EXPECT_EQ(discoverySortKey(first), discoverySortKey(third));
}

// The first spelling uses the single character U+00FC, the second a plain u followed by the
// combining mark U+0308. Their bytes differ, but Unicode treats them as canonically equivalent, so
// the key must not tell them apart.
TEST(DeviceOrder, CanonicallyEqualNamesAreEqualKeys) {
    auto precomposed = device("02:00:00:00:00:01", {Source::arp});
    precomposed.deviceType = "Pr\u00FCfstand";
    auto decomposed = precomposed;
    decomposed.deviceType = "Pru\u0308fstand";
    EXPECT_EQ(discoverySortKey(precomposed), discoverySortKey(decomposed));
}

// haveSameSortKeyFields must return false when a field the key reads has changed; otherwise an
// outdated key could pass for a current one. A field newly read by the sort key belongs in the
// first list here, not among the unread ones below.
TEST(DeviceOrder, FieldsTheKeyDoesNotReadLeaveItAsItIs) {
    auto base = device("00:1b:1b:00:00:01", {Source::lldp}, "192.168.0.10");
    base.lldpSystemName = "plc-1";
    using Change = void (*)(ProfinetDCPDevice&);
    // Each change of a field the order reads: the devices no longer count as alike.
    const std::pair<const char*, Change> readFields[] = {
        {"MAC", [](ProfinetDCPDevice& d) { d.macAddress = "00:1b:1b:00:00:02"; }},
        {"IPv4 address", [](ProfinetDCPDevice& d) { d.ipAddress = "192.168.0.9"; }},
        {"DCP name", [](ProfinetDCPDevice& d) { d.dcpDeviceName = "a-plc"; }},
        {"name", [](ProfinetDCPDevice& d) { d.deviceName = "a-plc"; }},
        {"LLDP system name", [](ProfinetDCPDevice& d) { d.lldpSystemName = "a-plc"; }},
        {"type", [](ProfinetDCPDevice& d) { d.lldpSystemName.reset(), d.deviceType = "a"; }},
        {"vendor ID", [](ProfinetDCPDevice& d) { d.vendorID = 0x002A; }},
        {"device ID", [](ProfinetDCPDevice& d) { d.deviceID = 1; }},
        {"sources", [](ProfinetDCPDevice& d) { d.discoverySources = {Source::arp}; }},
    };
    for (const auto& [name, change] : readFields) {
        // Each change starts from a fresh copy, so one entry cannot hide the effect of another.
        auto changed = base;
        change(changed);
        EXPECT_FALSE(haveSameSortKeyFields(base, changed)) << name;
    }
    // Every other field: alike, and the same key.
    auto other = base;
    other.subnetMask = "255.255.255.0";
    other.gateway = "192.168.0.1";
    other.deviceRole = 2;
    other.aliasName = "alias";
    other.deviceInstance = 1;
    other.dnsServers = {"192.168.0.1"};
    other.vlanID = 10;
    other.lldpChassisID = "chassis";
    other.lldpPortID = "port-001";
    // The description contains Siemens wording, yet the key stays equal, so this text must not
    // feed the classification. If it did, the device would move from the MAC vendor class to the
    // confirmed one.
    other.lldpSystemDescription = "Siemens, SIMATIC S7";
    other.lldpManagementAddress = "192.168.0.10";
    other.lldpTTL = 120;
    other.cpuFamily = "S7-1500";
    other.cpuModel = "CPU 1516";
    other.orderNumber = "6ES7 516-3AN01-0AB0";
    other.hardwareVersion = "5";
    other.firmwareVersion = "V2.9";
    other.serialNumber = "S C-1";
    EXPECT_TRUE(haveSameSortKeyFields(base, other));
    EXPECT_EQ(discoverySortKey(base), discoverySortKey(other));
}

} // namespace
} // namespace profinet
