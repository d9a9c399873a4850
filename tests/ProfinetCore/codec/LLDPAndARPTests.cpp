/*
 * Checks how LLDP and ARP Ethernet frames become ProfinetDCPDevice records, and how Siemens
 * product data is read from the free text that LLDP carries. Many frame tests compare a whole
 * record, so a field that is set unexpectedly fails just like a missing one. The rules for
 * management addresses, station names, labelled values and CPU families are also tested on their
 * own, mostly through tables of inputs and results. The last two tests run the append functions,
 * DCP Identify included, which add devices to a caller's list. Tests that need an altered frame
 * edit a local copy, so they do not depend on running in order.
 */
#include "codec/ProfinetDCPParser.hpp"

#include "ProfinetCore/codec/Fixtures.hpp"

#include <gtest/gtest.h>

#include <span>
#include <tuple>

namespace profinet {
namespace {

namespace parser = ProfinetDCPParser;
using fixtures::hex;

// The commas matter: the identity rules work on comma-separated components, so "CPU ..." gives the
// model, "HW:" and "FW:" the versions, and the component that starts with "S" and a space the
// serial number.
const std::string s7Description = "Siemens, SIMATIC S7, CPU 1516-3 PN/DP, 6ES7 516-3AN01-0AB0, "
                                  "HW: 5, FW: V2.9.4, S C-ABC123";
// Differs from the S7 text in two useful ways: no component begins with "CPU", so no model is
// expected, and the hardware value carries the word "Version", which has to be dropped.
const std::string et200Description = "Siemens, SIMATIC ET 200SP, IM155-6 PN ST, "
                                     "6ES7 155-6AU01-0BN0, HW: Version 3, FW: V4.2.1, S VPK1234567";

// Fills in just the fields common to the expected LLDP records. The optional fields stay empty
// until a test sets them, so an equality check also proves that the parser left them alone.
ProfinetDCPDevice lldpDevice(std::string mac) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "eth1";
    device.discoverySources = {ProfinetDCPDiscoverySource::lldp};
    return device;
}

/// An untagged LLDP frame around the given TLVs (hex), ended by End of LLDPDU.
std::vector<uint8_t> lldpFrame(const std::string& tlvs) {
    // Bytes 0 to 5 are the LLDP multicast destination, 6 to 11 the source and 12 to 13 the
    // EtherType. The source 00:1b:1b:12:34:57 is what the tests expect as macAddress. Each TLV
    // starts with two bytes holding a 7-bit type and a 9-bit length, so "0a 01" is type 5 (system
    // name) with one byte of value.
    return hex("01 80 c2 00 00 0e 00 1b 1b 12 34 57 88 cc" + tlvs + "00 00");
}

TEST(LLDPFrame, ReadsAPROFINETDeviceAdvertisement) {
    auto expected = lldpDevice("00:1b:1b:12:34:57");
    // The general IP address repeats the LLDP management address, so both fields must agree here
    // and in the later cases.
    expected.ipAddress = "192.168.0.10";
    expected.deviceName = "plc-1"; // from the port ID: there is no system name
    expected.deviceType = s7Description;
    expected.lldpChassisID = "plc-1";
    expected.lldpPortID = "port-001.plc-1";
    expected.lldpSystemDescription = s7Description;
    expected.lldpManagementAddress = "192.168.0.10";
    expected.lldpTTL = 20;
    // A text chassis ID names the family by its first word, even when it is a station name.
    expected.cpuFamily = "plc-1";
    expected.cpuModel = "CPU 1516-3 PN/DP";
    expected.orderNumber = "6ES7 516-3AN01-0AB0";
    expected.hardwareVersion = "5";
    expected.firmwareVersion = "V2.9.4";
    expected.serialNumber = "C-ABC123";
    // The parser returns an optional. An empty one never equals a device, so this comparison also
    // fails when the frame is rejected, without a separate check.
    EXPECT_EQ(parser::parseLLDPFrame(fixtures::lldpProfinetDevice, "eth1"), expected);
}

TEST(LLDPFrame, ReadsATaggedAdvertisementWithABinaryChassisID) {
    // The record's MAC comes from the Ethernet source address, not from the chassis ID, which in
    // this frame is a different MAC.
    auto expected = lldpDevice("28:63:36:aa:bb:ce");
    expected.vlanID = 10;
    expected.ipAddress = "10.0.0.20";
    // The system name supplies the device name here. The port ID would give the same text, so this
    // case does not show which of them takes precedence.
    expected.deviceName = "io-device-1";
    expected.deviceType = et200Description;
    expected.lldpChassisID = "00:1b:1b:12:34:58";
    expected.lldpPortID = "port-002.io-device-1";
    expected.lldpSystemName = "io-device-1";
    expected.lldpSystemDescription = et200Description;
    expected.lldpManagementAddress = "10.0.0.20";
    expected.lldpTTL = 120;
    // The MAC chassis ID 00:1b:1b:12:34:58 is valid UTF-8 byte by byte, but it is no text: it
    // identifies the chassis, and the family comes from the SIMATIC component.
    expected.cpuFamily = "ET 200SP";
    expected.orderNumber = "6ES7 155-6AU01-0BN0";
    expected.hardwareVersion = "3";
    expected.firmwareVersion = "V4.2.1";
    expected.serialNumber = "VPK1234567";
    EXPECT_EQ(parser::parseLLDPFrame(fixtures::lldpTaggedMACChassis, "eth1"), expected);
}

TEST(LLDPFrame, OmittingTheProductFieldsLeavesEverythingElse) {
    for (const auto& frame : {fixtures::lldpProfinetDevice, fixtures::lldpTaggedMACChassis}) {
        std::vector<ProfinetDCPDevice> devices;
        // The default call keeps the product fields, as the test below the two frames relies on
        // when it clears them by hand. An assertion is used because devices.at(0) would throw on
        // an empty list.
        ASSERT_TRUE(
            parser::appendLLDPDevice(frame, "eth1", devices, parser::LLDPProductFields::omit));
        auto expected = parser::parseLLDPFrame(frame, "eth1").value();
        // These six fields are the whole difference between the two modes. deviceType is not among
        // them, although its text holds the same product data, so omitting must leave it filled.
        expected.cpuFamily = expected.cpuModel = expected.orderNumber = std::nullopt;
        expected.hardwareVersion = expected.firmwareVersion = expected.serialNumber = std::nullopt;
        EXPECT_EQ(devices.at(0), expected);
    }
}

TEST(LLDPFrame, NeedsSomethingThatNamesTheDevice) {
    EXPECT_FALSE(parser::parseLLDPFrame(fixtures::lldpOnlyTTL, "eth1"));
    EXPECT_FALSE(parser::parseLLDPFrame(fixtures::arpRequest, "eth1"));
    // Fifteen bytes cannot hold an Ethernet header of at least 14 bytes plus a complete two-byte
    // TLV header, so the walk must end without reading past the span.
    EXPECT_FALSE(parser::parseLLDPFrame(std::span(fixtures::lldpOnlyTTL).first(15), "eth1"));
}

TEST(LLDPFrame, KeepsWhatCameBeforeATruncatedTLV) {
    auto expected = lldpDevice("00:1b:1b:12:34:57");
    // With no system description available, the chassis text serves as the device type as well as
    // the chassis ID and the CPU family.
    expected.deviceType = "plc-2";
    expected.lldpChassisID = "plc-2";
    expected.cpuFamily = "plc-2";
    expected.lldpTTL = 20;
    EXPECT_EQ(parser::parseLLDPFrame(fixtures::lldpTruncatedTLV, "eth1"), expected);
}

TEST(LLDPFrame, ChassisPortAndTTLOnly) {
    // The TLV length counts the subtype byte: "02 05" is type 1 with five bytes, namely subtype 07
    // (locally assigned) and the four letters of "plc1". A changed text needs a changed length
    // byte.
    const auto frame = lldpFrame("02 05 07 70 6c 63 31"             // chassis "plc1"
                                 "04 09 07 70 6f 72 74 2d 30 30 31" // port "port-001"
                                 "06 02 00 78");                    // TTL 120
    // No device name is expected, because "port-001" has no dot followed by a station name.
    auto expected = lldpDevice("00:1b:1b:12:34:57");
    expected.deviceType = "plc1";
    expected.lldpChassisID = "plc1";
    expected.lldpPortID = "port-001";
    expected.lldpTTL = 120;
    expected.cpuFamily = "plc1"; // the first word of a text chassis ID names the family
    EXPECT_EQ(parser::parseLLDPFrame(frame, "eth1"), expected);
}

TEST(LLDPFrame, TextTLVRules) {
    struct Case {
        const char* name;
        std::string tlvs;
        std::optional<std::string> systemName;
        std::optional<std::string> chassis;
        std::optional<uint16_t> ttl;
    };
    // Each row needs a TLV that identifies the device, or the parser would return nothing and the
    // field checks could not run. That is why rows whose system name ends up absent also carry "02
    // 02 07 63", the chassis ID "c". In LaterInvalidTextClears the byte ff is not valid UTF-8, and
    // it removes the earlier "a" instead of leaving it. A one-byte TTL behaves the other way
    // round: the earlier 5 survives.
    const std::vector<Case> cases{
        {"LaterTLVReplaces", "0a 01 61 0a 01 62", "b", std::nullopt, std::nullopt},
        {"LaterInvalidTextClears", "0a 01 61 0a 01 ff 02 02 07 63", std::nullopt, "c",
         std::nullopt},
        {"BlankNameIsAbsent", "0a 01 20 02 02 07 63", std::nullopt, "c", std::nullopt},
        {"ShortTTLKeepsTheEarlierOne", "06 02 00 05 06 01 07 02 02 07 63", std::nullopt, "c", 5},
        {"EmptyChassisID", "02 00 0a 01 61", "a", std::nullopt, std::nullopt},
        {"NetworkAddressChassisID", "02 06 05 01 0a 00 00 01 0a 01 61", "a", "10.0.0.1",
         std::nullopt},
        {"ControlCharactersAreNoText", "02 03 07 01 02 0a 01 61", "a", std::nullopt, std::nullopt},
        {"EndStopsTheWalk", "0a 01 61 00 00 0a 01 62", "a", std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto device = parser::parseLLDPFrame(lldpFrame(testCase.tlvs), "eth1");
        // A fatal assertion, because the lines below dereference the optional. It ends the whole
        // test, so rows after a rejected one do not run.
        ASSERT_TRUE(device.has_value()) << testCase.name;
        EXPECT_EQ(device->lldpSystemName, testCase.systemName) << testCase.name;
        EXPECT_EQ(device->lldpChassisID, testCase.chassis) << testCase.name;
        EXPECT_EQ(device->lldpTTL, testCase.ttl) << testCase.name;
    }
}

TEST(LLDPFrame, ManagementAddresses) {
    using Bytes = std::vector<uint8_t>;
    // The input is the TLV value without its header. The first byte, 05, counts the family byte
    // and four address bytes; family 01 is IPv4. The interface numbering and object identifier
    // length follow and do not affect the result.
    EXPECT_EQ(parser::lldpManagementIPv4(hex("05 01 c0 a8 00 0a 02 00 00 00 01 00")),
              "192.168.0.10");
    EXPECT_EQ(parser::lldpManagementIPv4(hex("05 01 c0 a8 00 0a 00")), "192.168.0.10");
    EXPECT_EQ(parser::lldpManagementIPv4(hex("05 01 c0 a8 00 0a")), "192.168.0.10");
    // The length byte promises four address bytes but three remain, so nothing may be returned
    // from the partial address.
    EXPECT_EQ(parser::lldpManagementIPv4(hex("05 01 c0 a8 00")), std::nullopt); // cut off
    EXPECT_EQ(parser::lldpManagementIPv4(hex("05 01 00 00 00 00 02")), std::nullopt);
    EXPECT_EQ(parser::lldpManagementIPv4(
                  hex("11 02 fe 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 00 00 00 01 00")),
              std::nullopt); // IPv6
    // The declared length rules, not the bytes present: 04 leaves three address bytes after the
    // family, which is too few for IPv4 even though a fourth follows.
    EXPECT_EQ(parser::lldpManagementIPv4(hex("04 01 c0 a8 00 02")), std::nullopt);
    EXPECT_EQ(parser::lldpManagementIPv4(hex("01 01 c0")), std::nullopt);
    // A length of 255 with a single byte behind it must be caught before the address is read.
    EXPECT_EQ(parser::lldpManagementIPv4(hex("ff 01")), std::nullopt);
    EXPECT_EQ(parser::lldpManagementIPv4(Bytes{}), std::nullopt);

    // An IPv6 management address alone names nothing.
    EXPECT_FALSE(parser::parseLLDPFrame(
        lldpFrame("10 18 11 02 fe 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 00 00 00 01 00"),
        "eth1"));
}

TEST(LLDPFrame, AddressIdentifiersAreRenderedAsText) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::optional<std::string> chassis;
        std::optional<std::string> port;
        std::optional<std::string> managementAddress;
        std::optional<std::string> deviceName;
    };
    const std::vector<Case> cases{
        // A switch known only by its MACs is a device all the same, and the IPv6 management
        // address after the IPv4 one leaves the IPv4 one standing.
        {"MACAddresses", fixtures::lldpSwitchMACIdentifiers, "00:1b:1b:aa:00:01",
         "00:1b:1b:aa:00:02", "10.0.0.254", std::nullopt},
        // IPv6 management address first, IPv4 second: the IPv4 one is kept too.
        {"NetworkAddresses", fixtures::lldpNetworkAddressIdentifiers, "10.0.0.1", "fe80::1",
         "10.0.0.254", std::nullopt},
        // Another address family shows as the address bytes; an interface name stays text.
        {"OtherFamily", fixtures::lldpOtherFamilyIdentifier, "001b1baa0004", "eth0", std::nullopt,
         std::nullopt},
        {"PortMACWithTextChassis",
         lldpFrame("02 05 07 70 6c 63 31 04 07 03 00 1b 1b 12 34 57 06 02 00 78"), "plc1",
         "00:1b:1b:12:34:57", std::nullopt, std::nullopt},
        {"IPv6ChassisWithStationPort",
         lldpFrame("02 12 05 02 20 01 0d b8 00 00 00 00 00 01 00 00 00 00 00 02"
                   "04 0f 07 70 6f 72 74 2d 30 30 31 2e 70 6c 63 2d 31"),
         "2001:db8::1:0:0:2", "port-001.plc-1", std::nullopt, "plc-1"},
        {"IPv4AnyAddress", lldpFrame("02 06 05 01 00 00 00 00"), "0.0.0.0", std::nullopt,
         std::nullopt, std::nullopt},
        {"IPv4FamilyOfWrongLength", lldpFrame("02 05 05 01 0a 00 01"), "0a0001", std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto device = parser::parseLLDPFrame(testCase.frame, "eth1");
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->lldpChassisID, testCase.chassis);
        EXPECT_EQ(device->lldpPortID, testCase.port);
        EXPECT_EQ(device->lldpManagementAddress, testCase.managementAddress);
        EXPECT_EQ(device->ipAddress, testCase.managementAddress);
        EXPECT_EQ(device->deviceName, testCase.deviceName);
    }
}

TEST(LLDPFrame, AddressIdentifiersNeverNameADevice) {
    // The chassis-text rules (type, family, order and serial number) and the port-ID station
    // name apply to text subtypes only: an address that reads like a name is still an address.
    auto expected = lldpDevice("00:1b:1b:12:34:57");
    // Device type, family and device name are deliberately left unset in the expected record, so
    // the comparison fails if any of them is taken from the address text.
    expected.lldpChassisID = "10.0.0.1";
    expected.lldpPortID = "00:1b:1b:12:34:57";
    expected.lldpTTL = 120;
    EXPECT_EQ(parser::parseLLDPFrame(lldpFrame("02 06 05 01 0a 00 00 01"
                                               "04 07 03 00 1b 1b 12 34 57 06 02 00 78"),
                                     "eth1"),
              expected);

    // Family 6 whose address bytes spell "S7-1500 port.x" in ASCII: hexadecimal, not a family.
    const auto spelled = parser::parseLLDPFrame(
        lldpFrame("02 10 05 06 53 37 2d 31 35 30 30 20 70 6f 72 74 2e 78"), "eth1");
    ASSERT_TRUE(spelled.has_value());
    // Length 0x10 is 16 bytes: the subtype, the family and 14 address bytes, which give 28
    // hexadecimal digits.
    EXPECT_EQ(spelled->lldpChassisID, "53372d3135303020706f72742e78");
    EXPECT_FALSE(spelled->cpuFamily.has_value());
    EXPECT_FALSE(spelled->deviceType.has_value());

    // A MAC-address ID of another length is malformed and identifies nothing.
    EXPECT_FALSE(parser::parseLLDPFrame(lldpFrame("02 06 04 00 1b 1b 12 34 06 02 00 78"), "eth1"));
}

TEST(LLDPFrame, ManagementAddressOrder) {
    // Length 0c is 12: one length byte, five for family and address, five for the interface
    // numbering and one for the empty object identifier. The IPv6 form needs 0x18, or 24, because
    // its address is 12 bytes longer.
    const std::string ipv4 = "10 0c 05 01 0a 00 00 0a 02 00 00 00 01 00";      // 10.0.0.10
    const std::string otherIPv4 = "10 0c 05 01 0a 00 00 0b 02 00 00 00 01 00"; // 10.0.0.11
    const std::string ipv6 = "10 18 11 02 fe 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01"
                             "02 00 00 00 01 00";                            // fe80::1
    const std::string anyIPv4 = "10 0c 05 01 00 00 00 00 02 00 00 00 01 00"; // 0.0.0.0
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {ipv4 + ipv6, "10.0.0.10"},    {ipv6 + ipv4, "10.0.0.10"},  {ipv4 + otherIPv4, "10.0.0.11"},
        {ipv4 + anyIPv4, "10.0.0.10"}, {ipv6 + ipv6, std::nullopt},
    };
    for (const auto& [tlvs, address] : cases) {
        SCOPED_TRACE(tlvs);
        // The system name "a" keeps the device identifiable, so the row with two IPv6 addresses
        // still yields a record whose empty address can be checked.
        const auto device = parser::parseLLDPFrame(lldpFrame("0a 01 61" + tlvs), "eth1");
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->lldpManagementAddress, address);
        EXPECT_EQ(device->ipAddress, address);
    }
}

TEST(LLDPFrame, StationNameFromPortID) {
    // The port must start with "port-" in either case, and the name is the first non-empty piece
    // after a dot: "port-001.plc.line" gives "plc", and so does "port-001..plc". White space
    // around the name is trimmed, and a name of nothing but spaces counts as absent.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {"port-001.plc-a", "plc-a"},  {"port-001.plc.line", "plc"}, {"PORT-002.io-1", "io-1"},
        {"port-001..plc", "plc"},     {"port-001", std::nullopt},   {"eth0.plc", std::nullopt},
        {"port-001. ", std::nullopt}, {"port-001. plc ", "plc"},    {std::nullopt, std::nullopt},
    };
    for (const auto& [port, name] : cases) {
        EXPECT_EQ(parser::stationNameFromPortID(port), name) << port.value_or("(none)");
    }
}

TEST(SiemensIdentity, ReadsTheSystemDescription) {
    const auto identity = parser::parseSiemensSystemDescription(std::nullopt, s7Description);
    // The family takes two steps here: "SIMATIC S7" reduces to a bare S7, which says nothing, so
    // the model CPU 1516 decides and gives S7-1500. With the chassis text "plc-1" the same
    // description gives "plc-1" in the LLDP frame test.
    EXPECT_EQ(identity,
              (parser::SiemensIdentity{"S7-1500", "CPU 1516-3 PN/DP", "6ES7 516-3AN01-0AB0", "5",
                                       "V2.9.4", "C-ABC123"}));
    // Without a chassis text the first SIMATIC component names the family.
    EXPECT_EQ(parser::parseSiemensSystemDescription(std::nullopt, et200Description).cpuFamily,
              "ET 200SP");
    // Order number and serial number fall back to the chassis text; lowercase order numbers
    // come out in upper case.
    const auto fromChassis = parser::parseSiemensSystemDescription(
        "6es7 214-1ag40-0xb0, S SVP123", std::string("SIMATIC S7, CPU 1214C DC/DC/DC"));
    EXPECT_EQ(fromChassis.orderNumber, "6ES7 214-1AG40-0XB0");
    EXPECT_EQ(fromChassis.serialNumber, "SVP123");
    // Unlike the order number, a family taken from an unrecognised word keeps its spelling and is
    // not put in upper case.
    EXPECT_EQ(fromChassis.cpuFamily, "6es7"); // the chassis text's first word wins
    EXPECT_EQ(parser::parseSiemensSystemDescription(std::nullopt, std::nullopt),
              parser::SiemensIdentity{});
    // An order number glued to other letters is not one.
    EXPECT_EQ(
        parser::parseSiemensSystemDescription(std::nullopt, std::string("X6ES7 516-3AN01-0AB0"))
            .orderNumber,
        std::nullopt);
    // "S" must begin the component and be followed by white space.
    EXPECT_EQ(parser::parseSiemensSystemDescription(std::nullopt, std::string("SVP 1, S7 x"))
                  .serialNumber,
              std::nullopt);
    // The marker may be lowercase, white space around the value is trimmed, and the first matching
    // component wins over the later "S x".
    EXPECT_EQ(parser::parseSiemensSystemDescription(std::nullopt, std::string("s  abc , S x"))
                  .serialNumber,
              "abc");
}

TEST(SiemensIdentity, LabeledValues) {
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
        {"HW:", "HW: 5", "5"},
        {"HW:", "HW: Version 5", "5"},
        {"HW:", "hw: version  2 ", "2"},
        {"FW:", "FW: V2.9.4", "V2.9.4"},
        {"FW:", "fw:V1.0", "V1.0"},
        {"HW:", "HW: HW: 7", "7"},
        {"HW:", "HW:", std::nullopt},
        {"HW:", "HW: ,", std::nullopt},
        {"HW:", "Hardware 5", std::nullopt},
        {"HW:", "HW: Version", "Version"},       // "Version" needs white space after it to go
        {"HW:", "HW: VER\u017fION\u00a04", "4"}, // a long s is an s; a no-break space is white
        {"HW:", "HW: \u1d20ersion 4", "\u1d20ersion 4"}, // a small capital V is none
    };
    for (const auto& [label, component, value] : cases) {
        EXPECT_EQ(parser::labeledValue(label, component), value) << component;
    }
}

TEST(SiemensIdentity, SerialNumbersStartAComponentOrFollowACommaInTheChassisText) {
    // In the chassis text the marker counts at the very start or after a comma, so "plc S C-9"
    // gives nothing while "plc, S C-9" gives "C-9". The value ends at the next comma, as "S C-9,
    // plc" shows.
    const std::vector<
        std::tuple<std::optional<std::string>, std::string, std::optional<std::string>>>
        cases{
            {std::nullopt, "CPU 1516, S C-1", "C-1"},
            {std::nullopt, "CPU 1516, s\tC-1", "C-1"},
            {std::nullopt, "CPU 1516, \u017f C-1", "C-1"}, // a long s is an s
            {std::nullopt, "CPU 1516, x S C-1", std::nullopt},
            {std::nullopt, "CPU 1516, SC-1", std::nullopt},
            {"plc S C-9", "CPU 1516", std::nullopt},
            {"plc, S C-9", "CPU 1516", "C-9"},
            {"S C-9, plc", "CPU 1516", "C-9"},
        };
    for (const auto& [chassisText, description, serialNumber] : cases) {
        EXPECT_EQ(parser::parseSiemensSystemDescription(chassisText, description).serialNumber,
                  serialNumber)
            << description;
    }
}

TEST(SiemensIdentity, NormalizedCPUFamily) {
    // Known families are recognised regardless of case and separators, and text after them is
    // ignored: "s7_1500" and "S7 1500F" both become "S7-1500". Other text is only trimmed, so
    // "S7-300" and "plc-1" pass through. A bare "S7", an empty text or separators alone give no
    // family.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {"S7-1500", "S7-1500"},       {"s7_1500", "S7-1500"},     {"S7 1500F", "S7-1500"},
        {"ET 200SP", "ET 200SP"},     {"et200sp-ha", "ET 200SP"}, {"S7-1200", "S7-1200"},
        {"S7", std::nullopt},         {" s7 ", std::nullopt},     {"S7-300", "S7-300"},
        {" plc-1 ", "plc-1"},         {"", std::nullopt},         {"- _", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [input, family] : cases) {
        EXPECT_EQ(parser::normalizedCPUFamily(input), family) << input.value_or("(none)");
    }
}

TEST(SiemensIdentity, CPUFamilyRulesInOrder) {
    using Components = std::vector<std::string>;
    // A chassis word that reduces to S7 says nothing; the SIMATIC component decides.
    EXPECT_EQ(parser::siemensCPUFamily("S7 station", Components{"SIMATIC S7-1200"}, std::nullopt),
              "S7-1200");
    // Only the first SIMATIC component counts, then the CPU model.
    EXPECT_EQ(parser::siemensCPUFamily(std::nullopt,
                                       Components{"Siemens SIMATIC", "SIMATIC S7-1500"},
                                       std::string("CPU 1214C DC/DC/DC")),
              "S7-1200");
    // The SP rule has to come before the rule for 15xx models, since 1512SP also begins with 15
    // and would otherwise be reported as S7-1500.
    EXPECT_EQ(parser::siemensCPUFamily(std::nullopt, Components{}, std::string("CPU 1512SP-1 PN")),
              "ET 200SP");
    EXPECT_EQ(parser::siemensCPUFamily(std::nullopt, Components{}, std::string("CPU 1516-3")),
              "S7-1500");
    // Model numbers outside the known ranges give no family; nothing is guessed from the 3 in 315.
    EXPECT_EQ(parser::siemensCPUFamily(std::nullopt, Components{}, std::string("CPU 315-2")),
              std::nullopt);
    // A SIMATIC component with no text after the word has no family to offer.
    EXPECT_EQ(parser::siemensCPUFamily(std::nullopt, Components{"SIMATIC"}, std::nullopt),
              std::nullopt);
    // The no-break space counts as white space to trim, and the tab ends the first word, leaving
    // "ET200SP" to be normalised.
    EXPECT_EQ(parser::siemensCPUFamily("\u00a0ET200SP\tstation", Components{}, std::nullopt),
              "ET 200SP");
    EXPECT_EQ(parser::siemensCPUFamily("s7-1500.line-1", Components{}, std::nullopt), "S7-1500");
    // Any other first word names the family as it is; a bare "S7" says nothing.
    EXPECT_EQ(parser::siemensCPUFamily("plc-1", Components{}, std::nullopt), "plc-1");
    EXPECT_EQ(parser::siemensCPUFamily("S7-300 station", Components{}, std::nullopt), "S7-300");
    // A usable chassis word wins even over a SIMATIC component that names a real family.
    EXPECT_EQ(parser::siemensCPUFamily("plc-1", Components{"SIMATIC S7-300"}, std::nullopt),
              "plc-1");
    EXPECT_EQ(parser::siemensCPUFamily("S7 station", Components{}, std::string("CPU 1214C")),
              "S7-1200");
}

// --- ARP ---------------------------------------------------------------------------------------

ProfinetDCPDevice arpDevice(std::string mac, std::string address,
                            std::optional<uint16_t> vlanID = std::nullopt) {
    // ARP supplies no name or product data, so those fields stay empty and the whole-record
    // comparison checks that.
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "eth1";
    device.ipAddress = std::move(address);
    device.vlanID = vlanID;
    device.discoverySources = {ProfinetDCPDiscoverySource::arp};
    return device;
}

TEST(ARPFrame, NamesSenderAndTargetWhenTheyAreKnown) {
    using Devices = std::vector<ProfinetDCPDevice>;
    EXPECT_EQ(parser::parseARPFrame(fixtures::arpRequest, "eth1"),
              Devices{arpDevice("02:00:00:00:00:01", "192.168.0.1")});
    // The order is part of the result: sender first, then target.
    EXPECT_EQ(parser::parseARPFrame(fixtures::arpReply, "eth1"),
              (Devices{arpDevice("00:1b:1b:12:34:56", "192.168.0.10"),
                       arpDevice("02:00:00:00:00:01", "192.168.0.1")}));
    EXPECT_EQ(parser::parseARPFrame(fixtures::arpProbe, "eth1"), Devices{});
    EXPECT_EQ(parser::parseARPFrame(fixtures::arpTaggedGratuitous, "eth1"),
              Devices{arpDevice("28:63:36:aa:bb:cc", "10.0.0.20", 10)});
    EXPECT_EQ(parser::parseARPFrame(fixtures::arpHardwareType6, "eth1"), Devices{});
    EXPECT_EQ(parser::parseARPFrame(fixtures::lldpProfinetDevice, "eth1"), Devices{});
    // 28 bytes of ARP are needed; the Ethernet padding is not.
    EXPECT_EQ(parser::parseARPFrame(std::span(fixtures::arpReply).first(42), "eth1").size(), 2U);
    // The Ethernet header takes 14 bytes and the ARP body 28, so 42 is the minimum. One byte less
    // yields nothing at all, not even the sender, whose fields are still complete.
    EXPECT_EQ(parser::parseARPFrame(std::span(fixtures::arpReply).first(41), "eth1"), Devices{});

    auto broadcastSender = fixtures::arpReply;
    // The sender hardware address begins eight bytes into the ARP body, so at 14 + 8 = 22 in this
    // untagged frame. A broadcast address cannot belong to a device, but skipping the sender must
    // not drop the target.
    std::fill(broadcastSender.begin() + 22, broadcastSender.begin() + 28, 0xff);
    EXPECT_EQ(parser::parseARPFrame(broadcastSender, "eth1"),
              Devices{arpDevice("02:00:00:00:00:01", "192.168.0.1")});
    auto ipv6Protocol = fixtures::arpReply;
    // Bytes 16 and 17 hold the ARP protocol type. With 0x86dd, the IPv6 EtherType, the address
    // fields may not be read as IPv4.
    ipv6Protocol[16] = 0x86;
    ipv6Protocol[17] = 0xdd;
    EXPECT_EQ(parser::parseARPFrame(ipv6Protocol, "eth1"), Devices{});
}

TEST(DeviceFrames, AppendingAddsToTheListWhatParsingGives) {
    // One list through every fixture frame: each frame adds what its parser gives, after what
    // the frames before added.
    std::vector<ProfinetDCPDevice> appended;
    std::vector<ProfinetDCPDevice> expected;
    for (const auto& frame : fixtures::allFrames()) {
        const std::size_t before = appended.size();
        bool yielded = parser::appendIdentifyResponseDevice(frame, "eth1", appended);
        // The results are combined with |= so that each parser runs on every frame; a
        // short-circuiting || would skip the later ones and hide frames accepted by two parsers.
        yielded |= parser::appendLLDPDevice(frame, "eth1", appended);
        yielded |= parser::appendARPDevices(frame, "eth1", appended);
        // The parsers must be called in the same order as the append functions above, because the
        // final comparison of the lists is sensitive to order.
        if (auto device = parser::parseIdentifyResponseFrame(frame, "eth1")) {
            expected.push_back(*device);
        }
        if (auto device = parser::parseLLDPFrame(frame, "eth1")) {
            expected.push_back(*device);
        }
        for (const auto& device : parser::parseARPFrame(frame, "eth1")) {
            expected.push_back(device);
        }
        // The returned flag has to match what happened to the list: true exactly when at least one
        // record was added.
        EXPECT_EQ(yielded, appended.size() > before);
    }
    // A fixed total keeps the comparison below from passing when both lists are empty or equally
    // short. It has to be updated when a fixture frame that yields a device is added.
    EXPECT_EQ(appended.size(), 13U); // 3 DCP, 6 LLDP and 4 ARP sightings
    EXPECT_EQ(appended, expected);
}

TEST(DeviceFrames, AppendingTakesAnAdapterNameHeldByTheListItself) {
    // The name may belong to a record of the very list the parser grows; growing it moves that
    // record away, so a name read afterwards is gone (an ASan build reports the read).
    using Append =
        bool (*)(std::span<const uint8_t>, const std::string&, std::vector<ProfinetDCPDevice>&);
    // LLDP goes through a lambda because its function also accepts a product-fields argument, and
    // default arguments are not carried by a function pointer. The ARP reply adds two records, so
    // the name must survive more than one append.
    const std::tuple<const char*, Append, const std::vector<uint8_t>*> cases[] = {
        {"DCP Identify", &parser::appendIdentifyResponseDevice,
         &fixtures::identifyResponseOddBlocks},
        {"LLDP",
         [](std::span<const uint8_t> frame, const std::string& interfaceName,
            std::vector<ProfinetDCPDevice>& devices) {
             return parser::appendLLDPDevice(frame, interfaceName, devices);
         },
         &fixtures::lldpProfinetDevice},
        {"ARP, sender and target", &parser::appendARPDevices, &fixtures::arpReply},
    };
    for (const auto& [name, append, frame] : cases) {
        std::vector<ProfinetDCPDevice> devices(1);
        // Nine characters fit the small-string buffer of the common standard libraries, so the
        // text lies inside the record itself and goes away with it when the list reallocates.
        devices.front().interfaceName = "enp0s31f6";
        devices.shrink_to_fit();
        // shrink_to_fit is only a request. Without this check a list with spare capacity would not
        // reallocate, and the test would pass without exercising the case.
        ASSERT_EQ(devices.capacity(), 1U) << "the append must grow the list";
        EXPECT_TRUE(append(*frame, devices.front().interfaceName, devices)) << name;
        ASSERT_GE(devices.size(), 2U) << name;
        // The loop includes the original record, so it also shows that the name was left intact
        // there and not moved into a new device.
        for (const auto& device : devices) {
            EXPECT_EQ(device.interfaceName, "enp0s31f6") << name;
        }
    }
}

} // namespace
} // namespace profinet
