/*
 * Checks the texts shown for a device: vendor, display name, sources, role and CPU type. The tests
 * share a fixture that installs an empty text table and supplies a device with only a MAC and an
 * interface name, to which each test adds the fields it needs. Most of the formatters return no
 * value when their fields are absent, so a caller can leave the row out; the display name falls
 * back to the MAC instead.
 */
#include "model/ProfinetDCPDevicePresentation.hpp"

#include "text/L10n.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Source = ProfinetDCPDiscoverySource;

class DevicePresentation : public ::testing::Test {
protected:
    // Runs before each test, so the English texts expected below do not depend on a table set by
    // another test.
    void SetUp() override { L10n::useTable({}); }

    static ProfinetDCPDevice device() {
        ProfinetDCPDevice result;
        result.macAddress = "02:00:00:00:00:01";
        result.interfaceName = "eth0";
        return result;
    }
};

TEST_F(DevicePresentation, VendorTexts) {
    auto both = device();
    both.vendorID = 0x002A;
    both.deviceID = 0x0A01;
    auto vendorOnly = device();
    // This ID has no vendor name here, so the summary consists of the numbers alone.
    vendorOnly.vendorID = 0x9999;
    auto deviceOnly = device();
    deviceOnly.deviceID = 0x0001;

    EXPECT_EQ(vendorDeviceText(both), "Vendor 0x002A \u00B7 Device 0x0A01");
    EXPECT_EQ(vendorDeviceText(vendorOnly), "Vendor 0x9999");
    EXPECT_EQ(vendorDeviceText(deviceOnly), "Device 0x0001");
    EXPECT_EQ(vendorDeviceText(device()), std::nullopt);

    EXPECT_EQ(vendorName(both), "Siemens");
    EXPECT_EQ(vendorSymbolName(both), "memory");
    EXPECT_EQ(vendorSummaryText(both), "Siemens \u00B7 Vendor 0x002A \u00B7 Device 0x0A01");
    EXPECT_EQ(vendorSummaryText(vendorOnly), "Vendor 0x9999");
    EXPECT_EQ(vendorSummaryText(device()), std::nullopt);
}

TEST_F(DevicePresentation, DeviceTexts) {
    auto named = device();
    named.dcpDeviceName = "  plc-1 ";
    named.ipAddress = " 10.0.0.5 ";
    // The text lists DCP before ARP and routed IP, whatever order the sources are written in here.
    named.discoverySources = {Source::routedIP, Source::arp, Source::dcpIdentify};
    named.vlanID = 100;
    named.deviceInstance = 3;
    named.dnsServers = {"10.0.0.53", "10.0.0.54"};
    auto typed = device();
    typed.deviceType = "ET 200SP";
    // A blank address counts as absent, so the display name gets no brackets.
    typed.ipAddress = "   ";

    EXPECT_EQ(tiaDisplayName(named), "plc-1 [10.0.0.5]");
    EXPECT_EQ(tiaDisplayName(typed), "ET 200SP");
    EXPECT_EQ(tiaDisplayName(device()), "02:00:00:00:00:01");
    EXPECT_EQ(discoverySourceText(named), "DCP Identify + ARP + Routed IP");
    EXPECT_EQ(discoverySourceText(device()), std::nullopt);
    EXPECT_EQ(vlanText(named), "VLAN 100");
    EXPECT_EQ(deviceInstanceText(named), "3");
    EXPECT_EQ(dnsServersText(named), "10.0.0.53, 10.0.0.54");
    EXPECT_EQ(vlanText(device()), std::nullopt);
    EXPECT_EQ(dnsServersText(device()), std::nullopt);
}

// The role is a set of bits: 1, 2, 4 and 8 each add a name. 0x18 is 8 plus an unnamed bit, which
// is left out because a name was found; 0x10 and 0x00 have no named bit and appear as hexadecimal.
TEST_F(DevicePresentation, DeviceRoleText) {
    const struct {
        std::optional<std::uint8_t> role;
        std::optional<std::string> text;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {0x01, "IO-Device"},
        {0x03, "IO-Device + IO-Controller"},
        {0x18, "IO-Supervisor"},
        {0x0F, "IO-Device + IO-Controller + IO-Multidevice + IO-Supervisor"},
        {0x10, "0x10"},
        {0x00, "0x00"},
    };
    for (const auto& testCase : cases) {
        auto subject = device();
        subject.deviceRole = testCase.role;
        EXPECT_EQ(deviceRoleText(subject), testCase.text);
    }
}

// Family and model are joined unless the model already contains the family, ignoring case:
// "s7-1500" with "S7-1500 CPU 1516" shows the model alone. A blank part counts as absent, and
// blanks around a value are trimmed.
TEST_F(DevicePresentation, CPUTypeText) {
    const struct {
        std::optional<std::string> family;
        std::optional<std::string> model;
        std::optional<std::string> text;
    } cases[] = {
        {"S7-1500", "CPU 1516-3 PN/DP", "S7-1500 \u00B7 CPU 1516-3 PN/DP"},
        {"s7-1500", "S7-1500 CPU 1516", "S7-1500 CPU 1516"},
        {"   ", "CPU 1516", "CPU 1516"},
        {" S7-1200 ", std::nullopt, "S7-1200"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        auto subject = device();
        subject.cpuFamily = testCase.family;
        subject.cpuModel = testCase.model;
        EXPECT_EQ(cpuTypeText(subject), testCase.text);
    }
}

} // namespace
} // namespace profinet
