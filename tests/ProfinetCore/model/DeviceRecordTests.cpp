/*
 * Fixes how device records choose their names, when two observations count as one device, and how
 * records travel through JSON. Two builders supply the data: one sets just the MAC address and the
 * adapter, the other fills in the optional fields as well. Tests then change single fields on
 * copies, so a differing answer can be traced to one field. The last tests cover the order and
 * titles of discovery sources and the empty discovery result.
 */
#include "json/Json.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDiscoveryResult.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace profinet {
namespace {

using Source = ProfinetDCPDiscoverySource;

// Fields other than these two keep their defaults, so the minimal JSON below shows exactly what an
// otherwise untouched device writes.
ProfinetDCPDevice device(std::string mac, std::string adapter = "eth0") {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = std::move(adapter);
    return result;
}

// Sets fields to values that differ from their defaults, so one lost in the JSON round trip makes
// the comparison fail. A field added to the device must be set here too; left at its default it
// would compare equal even if it were never written.
ProfinetDCPDevice fullDevice() {
    ProfinetDCPDevice full = device("00:1b:1b:aa:bb:cc");
    full.ipAddress = "192.168.0.10";
    full.subnetMask = "255.255.255.0";
    full.gateway = "192.168.0.1";
    full.deviceName = "plc-1";
    full.dcpDeviceName = "plc-1";
    full.deviceType = "S7-1500";
    full.vendorID = 0x002A;
    full.deviceID = 0x010E;
    full.deviceRole = 0x02;
    full.aliasName = "port-001.switch";
    full.deviceInstance = 1;
    full.dnsServers = {"192.168.0.2", "192.168.0.3"};
    // Zero is a present value here, not an absent one: the round trip must bring it back as 0.
    full.vlanID = 0;
    full.lldpChassisID = "plc-1";
    full.lldpPortID = "port-001.plc-1";
    full.lldpSystemName = "plc-1";
    full.lldpSystemDescription = "SIEMENS, SIMATIC S7";
    full.lldpManagementAddress = "192.168.0.10";
    full.lldpTTL = 20;
    full.cpuFamily = "S7-1500";
    full.cpuModel = "CPU 1516-3 PN/DP";
    full.orderNumber = "6ES7 516-3AN01-0AB0";
    full.hardwareVersion = "5";
    full.firmwareVersion = "V2.9.4";
    full.serialNumber = "S C-H5N12345";
    full.discoverySources = {Source::dcpIdentify, Source::lldp, Source::arp};
    return full;
}

// A candidate name of only blanks is passed over, and the chosen one is trimmed. Here the blank
// dcpDeviceName gives way to deviceName, which also wins over lldpSystemName.
TEST(ProfinetDCPDevice, NamesSkipBlanksAndTrim) {
    auto named = device("00:11:22:33:44:55");
    named.dcpDeviceName = "  ";
    named.deviceName = " io-device-7 ";
    named.lldpSystemName = "other";
    EXPECT_EQ(named.profinetStationName(), "io-device-7");
    EXPECT_EQ(named.displayName(), "io-device-7");

    auto unnamed = device("00:11:22:33:44:55");
    unnamed.ipAddress = " ";
    // With no name there is no station name, but displayName still has an answer: it falls back to
    // the MAC address, skipping the blank IP address.
    EXPECT_EQ(unnamed.profinetStationName(), std::nullopt);
    EXPECT_EQ(unnamed.displayName(), "00:11:22:33:44:55");
    // U+2003 is an em space, so trimming must handle Unicode white space as well as ASCII.
    unnamed.deviceType = "\u2003ET 200SP\n";
    EXPECT_EQ(unnamed.displayName(), "ET 200SP");
    // The identifier joins adapter and MAC address as they stand: the leading space and the mixed
    // case both remain.
    EXPECT_EQ(device("00:AA:bb:00:00:01", " en0").id(), " en0-00:AA:bb:00:00:01");
}

// The two records have different MAC addresses and match by adapter and IP address. The address is
// compared after trimming, since the ARP one starts with a space, and the answer is the same from
// either side.
TEST(ProfinetDCPDevice, SupplementalObservationJoinsARPToDCPOrLLDPByAddress) {
    auto dcp = device("00:11:22:33:44:55");
    dcp.ipAddress = "192.168.0.10";
    dcp.discoverySources = {Source::dcpIdentify};
    auto arp = device("00:11:22:33:44:56");
    arp.ipAddress = " 192.168.0.10";
    arp.discoverySources = {Source::arp};
    EXPECT_TRUE(dcp.shouldMergeSupplementalObservation(arp));
    EXPECT_TRUE(arp.shouldMergeSupplementalObservation(dcp));

    // From here each case breaks one condition of the match above and must turn the answer to
    // false: the adapter, the differing MAC addresses, the discovery source, then the IP address.
    auto otherAdapter = arp;
    otherAdapter.interfaceName = "eth1";
    EXPECT_FALSE(dcp.shouldMergeSupplementalObservation(otherAdapter));
    auto sameMAC = arp;
    sameMAC.macAddress = dcp.macAddress;
    EXPECT_FALSE(dcp.shouldMergeSupplementalObservation(sameMAC));
    auto routed = dcp;
    routed.discoverySources = {Source::routedIP};
    EXPECT_FALSE(routed.shouldMergeSupplementalObservation(arp));
    auto otherAddress = arp;
    otherAddress.ipAddress = "192.168.0.11";
    EXPECT_FALSE(dcp.shouldMergeSupplementalObservation(otherAddress));
}

TEST(ProfinetDCPDevice, JsonRoundTripKeepsEveryField) {
    const auto full = fullDevice();
    const auto back = json::decodeText<ProfinetDCPDevice>(json::encodeText(full));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, full);
    EXPECT_EQ(std::hash<ProfinetDCPDevice>{}(*back), std::hash<ProfinetDCPDevice>{}(full));

    const auto minimal = device("00:11:22:33:44:55");
    const auto encoded = json::encode(minimal);
    // Absent optional fields are left out rather than written as null, while empty lists are
    // written because decoding requires their keys. Keys come out in alphabetical order.
    EXPECT_EQ(json::dump(encoded),
              R"({"discoverySources":[],"dnsServers":[],"interfaceName":"eth0","macAddress":"00:11:22:33:44:55"})");
    EXPECT_EQ(json::decode<ProfinetDCPDevice>(encoded).value(), minimal);
}

TEST(ProfinetDCPDevice, MalformedJsonIsRejected) {
    const std::string valid =
        R"("macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":["arp","arp"])";
    // Null in an optional field reads as absent, the unknown key x is ignored, and the repeated
    // arp collapses into one set entry.
    const auto read = json::decodeText<ProfinetDCPDevice>("{" + valid + R"(,"ipAddress":null,"x":1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ipAddress, std::nullopt);
    EXPECT_EQ(read->discoverySources, std::set<Source>{Source::arp});

    struct Case {
        const char* json;
        const char* message;
    };
    // The messages tell the failures apart: a missing key, null where a value is required, a wrong
    // type (true), a fraction (1.5) and a number out of range (256 for 8 bits). A fault at the top
    // level has no path before its message.
    const Case cases[] = {
        {R"({"interfaceName":"e","dnsServers":[],"discoverySources":[]})", "macAddress: missing required key"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[]})", "discoverySources: missing required key"},
        {R"({"macAddress":1,"interfaceName":"e","dnsServers":[],"discoverySources":[]})", "macAddress: expected a string"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":["dcp"]})", "discoverySources[0]: unknown value \"dcp\""},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":[],"deviceRole":256})", "deviceRole: 256 does not fit an unsigned 8-bit integer"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":[],"lldpTTL":-1})", "lldpTTL: -1 does not fit an unsigned 16-bit integer"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":[],"vlanID":true})", "vlanID: expected an unsigned 16-bit integer"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":[],"discoverySources":[],"deviceID":1.5})", "deviceID: 1.5 is not an unsigned 16-bit integer"},
        {R"({"macAddress":"m","interfaceName":"e","dnsServers":null,"discoverySources":[]})", "dnsServers: null where a value is required"},
        {R"(["macAddress"])", "expected an object"},
    };
    for (const auto& testCase : cases) {
        const auto result = json::decodeText<ProfinetDCPDevice>(testCase.json);
        // On an unexpected success this stops the test before error() is read from a result that
        // holds none.
        ASSERT_FALSE(result) << testCase.json;
        EXPECT_EQ(result.error().message(), testCase.message) << testCase.json;
    }
}

TEST(ProfinetDCPDiscoverySource, RawValuesOrderAndTitles) {
    // The set is given routedIP first, yet dcpIdentify is written first: the output follows the
    // order of the set, not of insertion.
    EXPECT_EQ(json::dump(json::encode(std::set<Source>{Source::routedIP, Source::dcpIdentify})),
              R"(["dcpIdentify","routedIP"])");
    EXPECT_LT(sortOrder(Source::lldp), sortOrder(Source::arp));
    EXPECT_EQ(title(Source::routedIP), "Routed IP");
}

TEST(ProfinetDCPDiscoveryResult, EmptyIsFinal) {
    EXPECT_TRUE(ProfinetDCPDiscoveryResult::empty().isFinal);
    EXPECT_TRUE(ProfinetDCPDiscoveryResult::empty().devices.empty());
    // Adding an error to a copy must make it unequal, so errors take part in the comparison, and a
    // later call to empty() must still return a result without them.
    auto withError = ProfinetDCPDiscoveryResult::empty();
    withError.errors.push_back(ProfinetDCPDiscoveryError::noInterfaces());
    EXPECT_NE(withError, ProfinetDCPDiscoveryResult::empty());
}

} // namespace
} // namespace profinet
