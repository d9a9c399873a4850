// The routed scan against Debian's snmpd: agents in namespaces behind the plant's router,
// reached through the real codec and sockets from the engineering namespace.
#include "lab/RoutedSubnetLab.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "settings/ProfinetScanSettings.hpp"

#include <gtest/gtest.h>

#include <set>

namespace profinet::lab {
namespace {

// 10.77.1.0/27 behind the router 10.77.1.1:
//   .10 and .11  one CP (Siemens OUI) answering on both addresses: one device, two answers
//   .12          the same CP's third address, where snmpd does not listen
//   .20          an IO device without sysName: its name comes from reverse DNS
//   .21          a switch whose community sees no interfaces table: an answer without MAC
//   the rest     unassigned: silent until the time-out
RoutedSubnetDescription plantSubnet() {
    RoutedSubnetDescription subnet;
    subnet.routerAddress = "10.77.1.1";
    subnet.prefixLength = 27;
    subnet.agents = {
        {"cp",
         "00:1b:1b:aa:00:01",
         {"10.77.1.10", "10.77.1.11", "10.77.1.12"},
         {"10.77.1.10", "10.77.1.11"},
         "SIMATIC NET CP 1543-1",
         ".1.3.6.1.4.1.8072.3.2.10",
         std::string("cp-line1"),
         true},
        {"io",
         "02:42:ac:11:00:20",
         {"10.77.1.20"},
         {"10.77.1.20"},
         "ET 200SP IM155-6 PN",
         ".1.3.6.1.4.1.4329.6.1.2",
         std::nullopt,
         true},
        {"switch",
         "02:42:ac:11:00:21",
         {"10.77.1.21"},
         {"10.77.1.21"},
         "Managed switch",
         ".1.3.6.1.4.1.9.1.1",
         std::string("switch-1"),
         false},
    };
    subnet.hostNames = {{"10.77.1.10", "cp-a.plant.test"}, {"10.77.1.20", "io-b.plant.test"}};
    return subnet;
}

std::string settingsJSON(std::vector<std::string> subnets, int64_t timeoutMilliseconds,
                         bool reverseDNS = true) {
    ProfinetScanSettings settings;
    settings.includeRoutedScan = true;
    settings.routedSubnets = std::move(subnets);
    settings.routedTimeoutMilliseconds = timeoutMilliseconds;
    settings.includeReverseDNS = reverseDNS;
    return json::encodeText(settings);
}

class RoutedScanLab : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = RoutedSubnetLab::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("routed.json"));
        ASSERT_TRUE(plant->isUp()) << plant->error();
        subnet = std::make_unique<RoutedSubnetLab>(*plant, plantSubnet());
        ASSERT_TRUE(subnet->isUp()) << subnet->error();
    }
    void TearDown() override {
        subnet.reset();
        plant.reset();
    }

    std::unique_ptr<LabPlant> plant;
    std::unique_ptr<RoutedSubnetLab> subnet;
};

TEST_F(RoutedScanLab, FindsTheAgentsOfARoutedSubnet) {
    // The /32 repeats a host of the /27: each host is asked once.
    const auto result = subnet->scan(settingsJSON({"10.77.1.0/27", "10.77.1.10/32"}, 1000));
    ASSERT_FALSE(result.contains("error")) << result.dump();
    const auto adapter = plant->adapter();
    EXPECT_EQ(result["diagnostics"],
              nlohmann::json::array(
                  {"Gerouteter Scan auf " + adapter +
                       ": 30 Host(s) in 10.77.1.0/27, 10.77.1.10/32 geprüft.",
                   "SNMP: 4 Antwort(en), 2 Gerät(e) mit verwertbarer MAC-Adresse.",
                   "1 SNMP-Antwort(en) enthielten keine sechs Byte lange Schnittstellen-MAC."}));

    const auto devices = json::decode<std::vector<ProfinetDCPDevice>>(result["devices"]);
    ASSERT_TRUE(devices) << devices.error().message();
    ASSERT_EQ(devices->size(), 2U);
    // Device order: Siemens first (the CP by its OUI, the IO device by its sysObjectID), then
    // by address.
    const auto& cp = (*devices)[0];
    EXPECT_EQ(cp.macAddress, "00:1b:1b:aa:00:01");
    EXPECT_EQ(cp.interfaceName, adapter);
    // Both addresses answered with the same MAC and a name; whichever came first stays.
    EXPECT_TRUE(cp.ipAddress == "10.77.1.10" || cp.ipAddress == "10.77.1.11") << *cp.ipAddress;
    EXPECT_EQ(cp.deviceName, "cp-line1"); // sysName wins over the DNS name
    EXPECT_EQ(cp.deviceType, "SIMATIC NET CP 1543-1");
    EXPECT_EQ(cp.vendorID, 0x002A);
    EXPECT_EQ(cp.lldpSystemName, "cp-line1");
    EXPECT_EQ(cp.lldpManagementAddress, cp.ipAddress);
    EXPECT_EQ(cp.discoverySources, std::set{ProfinetDCPDiscoverySource::routedIP});

    const auto& io = (*devices)[1];
    EXPECT_EQ(io.macAddress, "02:42:ac:11:00:20");
    EXPECT_EQ(io.ipAddress, "10.77.1.20");
    EXPECT_EQ(io.deviceName, "io-b.plant.test"); // no sysName in view: the hosts file names it
    EXPECT_EQ(io.deviceType, "ET 200SP IM155-6 PN");
    EXPECT_EQ(io.vendorID, 0x002A);
    EXPECT_EQ(io.lldpSystemDescription, "ET 200SP IM155-6 PN");
    EXPECT_FALSE(io.subnetMask || io.gateway || io.dcpDeviceName || io.deviceID || io.vlanID);
}

TEST_F(RoutedScanLab, WithoutReverseDNSTheNameComesOnlyFromSNMP) {
    const auto result = subnet->scan(settingsJSON({"10.77.1.16/28"}, 500, false));
    ASSERT_FALSE(result.contains("error")) << result.dump();
    const auto devices = json::decode<std::vector<ProfinetDCPDevice>>(result["devices"]);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1U);
    EXPECT_EQ((*devices)[0].ipAddress, "10.77.1.20");
    EXPECT_FALSE((*devices)[0].deviceName);
    EXPECT_EQ(result["diagnostics"][0],
              "Gerouteter Scan auf " + plant->adapter() + ": 14 Host(s) in 10.77.1.16/28 geprüft.");
    EXPECT_EQ(result["diagnostics"][1],
              "SNMP: 2 Antwort(en), 1 Gerät(e) mit verwertbarer MAC-Adresse.");
}

TEST_F(RoutedScanLab, AnotherCommunityGetsNoAnswer) {
    ProfinetScanSettings settings;
    settings.includeRoutedScan = true;
    settings.routedSubnets = {"10.77.1.0/27"};
    settings.routedTimeoutMilliseconds = 300;
    settings.snmpCommunity = "public";
    const auto result = subnet->scan(json::encodeText(settings));
    ASSERT_FALSE(result.contains("error")) << result.dump();
    EXPECT_EQ(result["devices"], nlohmann::json::array());
    EXPECT_EQ(result["diagnostics"][1],
              "SNMP: 0 Antwort(en), 0 Gerät(e) mit verwertbarer MAC-Adresse.");
}

TEST_F(RoutedScanLab, InvalidSubnetsAreRefusedBeforeAnyProbe) {
    const auto result = subnet->scan(settingsJSON({"10.77.1.0/33"}, 500));
    EXPECT_EQ(result["error"],
              "Ungültiges IPv4-Subnetz: 10.77.1.0/33. Verwende CIDR-Schreibweise, z. B. "
              "192.168.10.0/24.");
}

} // namespace
} // namespace profinet::lab
