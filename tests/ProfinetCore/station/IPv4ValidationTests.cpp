/*
 * Pins down which combinations of address, subnet mask and gateway a device may have, and which
 * message explains a refusal. validate() gives an empty optional when the three fit together and
 * otherwise the text of the first check that failed, looked up in the L10n table. The helpers
 * convert between mask and prefix length and propose a gateway. L10n::useTable() sets state that
 * outlives a test, so the tests that compare messages set the table themselves.
 */
#include "station/ProfinetIPv4Validation.hpp"

#include "text/L10n.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace ipv4 = ProfinetIPv4Validation;

// The English wording doubles as the key into the translation table, as MessagesAreLocalized
// shows, so a changed wording has to change in the translations too.
constexpr std::string_view invalidAddress = "IP address is not a valid IPv4 host address.";
constexpr std::string_view invalidMask = "Subnet mask must be a contiguous IPv4 network mask.";
constexpr std::string_view networkOrBroadcast =
    "IP address is the network or broadcast address for this subnet.";
// Covers a gateway that cannot be parsed as well as one that lies in the subnet but in a block no
// router may use, such as loopback.
constexpr std::string_view invalidGateway = "Gateway is not a valid IPv4 address.";
constexpr std::string_view gatewayOutsideSubnet =
    "Gateway must be in the same subnet as the device.";
constexpr std::string_view gatewayNetworkOrBroadcast =
    "Gateway is the network or broadcast address.";

TEST(ProfinetIPv4Validation, Validate) {
    L10n::useTable({});
    const struct {
        std::string_view ip;
        std::string_view mask;
        std::string_view gateway;
        std::optional<std::string_view> message;
    } cases[] = {
        {"192.168.0.10", "255.255.255.0", "192.168.0.1", std::nullopt},
        {"192.168.0.10", "255.255.255.0", "0.0.0.0", std::nullopt},
        {"192.168.0.10", "255.255.255.0", "192.168.0.10", std::nullopt},
        {"010.000.000.001", "255.0.0.0", "+10.0.0.254", std::nullopt},
        {"10.0.0.1", "128.0.0.0", "0.0.0.0", std::nullopt},
        {"192.168.0.10", "255.255.255.0", "", invalidGateway},
        {"192.168.0.10", "255.255.255.0", "192.168.0", invalidGateway},
        {"192.168.0.10", "255.255.255.0", "192.168.1.1", gatewayOutsideSubnet},
        {"192.168.0.10", "255.255.255.0", "192.168.0.255", gatewayNetworkOrBroadcast},
        {"192.168.0.10", "255.255.255.0", "192.168.0.0", gatewayNetworkOrBroadcast},
        {"192.168.0.0", "255.255.255.0", "0.0.0.0", networkOrBroadcast},
        {"192.168.0.255", "255.255.255.0", "0.0.0.0", networkOrBroadcast},
        {"192.168.0.10", "255.255.255.254", "0.0.0.0", networkOrBroadcast},
        {"192.168.0.11", "255.255.255.254", "0.0.0.0", networkOrBroadcast},
        {"0.0.0.0", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"255.255.255.255", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"256.1.1.1", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"1.2.3", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"1.2.3.4.", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"1..2.3", "255.255.255.0", "0.0.0.0", invalidAddress},
        {" 1.2.3.4", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"1.2.3.-4", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"1.2.3.4", "255.0.255.0", "0.0.0.0", invalidMask},
        {"1.2.3.4", "0.0.0.0", "0.0.0.0", invalidMask},
        {"1.2.3.4", "255.255.255.255", "0.0.0.0", invalidMask},
        {"1.2.3", "255.0.255.0", "x", invalidAddress}, // only the first failure is reported
        // No host may have a "this network", loopback, multicast or reserved address; the
        // address check refuses them before the mask is looked at.
        {"0.0.0.1", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"0.255.255.254", "255.0.0.0", "0.0.0.0", invalidAddress},
        {"127.0.0.1", "255.0.0.0", "0.0.0.0", invalidAddress},
        {"127.255.255.254", "0.0.0.0", "0.0.0.0", invalidAddress},
        {"224.0.0.1", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"239.255.255.254", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"240.0.0.1", "255.255.255.0", "0.0.0.0", invalidAddress},
        {"254.1.1.1", "x", "0.0.0.0", invalidAddress},
        // The neighbours of those blocks and link-local stay valid hosts.
        {"1.0.0.1", "255.0.0.0", "0.0.0.0", std::nullopt},
        {"126.255.255.254", "255.0.0.0", "0.0.0.0", std::nullopt},
        {"128.0.0.1", "255.255.0.0", "0.0.0.0", std::nullopt},
        {"223.255.255.254", "255.255.255.0", "0.0.0.0", std::nullopt},
        {"169.254.10.20", "255.255.0.0", "169.254.0.1", std::nullopt},
        // A loopback or multicast gateway outside the subnet, or on its network or broadcast
        // address, reads as any other gateway there.
        {"192.168.0.10", "255.255.255.0", "127.0.0.1", gatewayOutsideSubnet},
        {"192.168.0.10", "255.255.255.0", "224.0.0.1", gatewayOutsideSubnet},
        {"10.0.0.1", "128.0.0.0", "127.255.255.255", gatewayNetworkOrBroadcast},
        {"200.0.0.1", "128.0.0.0", "255.255.255.255", gatewayNetworkOrBroadcast},
        // A mask of /1 puts loopback in the subnet of 10.0.0.1; it is still no router.
        {"10.0.0.1", "128.0.0.0", "127.0.0.1", invalidGateway},
        {"10.0.0.1", "128.0.0.0", "0.0.0.1", invalidGateway},
        {"200.0.0.1", "128.0.0.0", "224.0.0.1", invalidGateway},
        {"200.0.0.1", "128.0.0.0", "255.255.255.254", invalidGateway},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ipv4::validate(testCase.ip, testCase.mask, testCase.gateway), testCase.message)
            << testCase.ip << " / " << testCase.mask << " via " << testCase.gateway;
    }
}

TEST(ProfinetIPv4Validation, MessagesAreLocalized) {
    L10n::useTable({{std::string(invalidGateway), "Gateway ist keine gültige IPv4-Adresse."}});
    EXPECT_EQ(ipv4::validate("192.168.0.10", "255.255.255.0", ""),
              "Gateway ist keine gültige IPv4-Adresse.");
    // The German table would otherwise stay in force for tests that run later in the same process.
    L10n::useTable({});
}

TEST(ProfinetIPv4Validation, PrefixLengthAndMask) {
    EXPECT_EQ(ipv4::prefixLength("255.255.255.0"), 24);
    EXPECT_EQ(ipv4::prefixLength("0.0.0.0"), 0);
    EXPECT_EQ(ipv4::prefixLength("255.255.255.255"), 32);
    EXPECT_EQ(ipv4::prefixLength("255.255.0.255"), std::nullopt);
    EXPECT_EQ(ipv4::prefixLength("255.255.255"), std::nullopt);

    EXPECT_EQ(ipv4::subnetMask(24), "255.255.255.0");
    EXPECT_EQ(ipv4::subnetMask(1), "128.0.0.0");
    // 30 ones leave six in the last octet: 128 + 64 + 32 + 16 + 8 + 4 = 252.
    EXPECT_EQ(ipv4::subnetMask(30), "255.255.255.252");
    // Stricter than prefixLength(): 0, 31 and 32 are refused here, as they are no masks for a
    // subnet with usable hosts.
    for (const std::int64_t prefix : {0, 31, 32, -1}) {
        EXPECT_EQ(ipv4::subnetMask(prefix), std::nullopt) << prefix;
    }
}

TEST(ProfinetIPv4Validation, DefaultGateway) {
    EXPECT_EQ(ipv4::defaultGateway("192.168.0.10"), "192.168.0.1");
    // The last octet is replaced within the text; the first three keep their zeros and are not
    // rewritten as 10.1.2.
    EXPECT_EQ(ipv4::defaultGateway("010.001.002.003"), "010.001.002.1");
    // The octet about to be replaced is still checked, so 256 gives no proposal.
    EXPECT_EQ(ipv4::defaultGateway("192.168.0.256"), std::nullopt);
    EXPECT_EQ(ipv4::defaultGateway("192.168.0"), std::nullopt);
    EXPECT_EQ(ipv4::defaultGateway("192.168..10"), std::nullopt);
}

} // namespace
} // namespace profinet
