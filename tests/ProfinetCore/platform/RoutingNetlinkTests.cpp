#include "platform/linux/RoutingNetlink.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <string_view>

// Fixtures are dumps of a namespace with two veth adapters (index 3 "fix0" and 2 "fix1"),
// taken on x86-64: netlink numbers are in the host's (little-endian) order, addresses in
// network order.
namespace profinet::netlink {
namespace {

std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    for (std::size_t index = 0; index + 1 < text.size();) {
        if (!std::isxdigit(static_cast<unsigned char>(text[index]))) {
            ++index;
            continue;
        }
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(text.substr(index, 2)), nullptr, 16)));
        index += 2;
    }
    return bytes;
}

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// default via 10.77.0.254 dev fix0 metric 50
const auto defaultRoute = hex("02 00 00 00 fe 03 00 01 00 00 00 00" // AF_INET /0, main, unicast
                              "08 00 0f 00 fe 00 00 00"             // RTA_TABLE 254
                              "08 00 06 00 32 00 00 00"             // RTA_PRIORITY 50
                              "08 00 05 00 0a 4d 00 fe"             // RTA_GATEWAY 10.77.0.254
                              "08 00 04 00 03 00 00 00");           // RTA_OIF 3

// default metric 200 nexthop via 10.78.0.1 dev fix1 nexthop via 10.77.0.253 dev fix0
const auto multipathRoute = hex("02 00 00 00 fe 03 00 01 00 00 00 00"
                                "08 00 0f 00 fe 00 00 00"
                                "08 00 06 00 c8 00 00 00"   // RTA_PRIORITY 200
                                "24 00 09 00"               // RTA_MULTIPATH, 36 bytes
                                "10 00 00 00 02 00 00 00"   // rtnexthop: 16 bytes, index 2
                                "08 00 05 00 0a 4e 00 01"   //   RTA_GATEWAY 10.78.0.1
                                "10 00 00 00 03 00 00 00"   // rtnexthop: 16 bytes, index 3
                                "08 00 05 00 0a 4d 00 fd"); // RTA_GATEWAY 10.77.0.253

// default via 10.78.0.2 dev fix1 table 100: policy routing, not the adapter's gateway
const auto otherTableRoute = hex("02 00 00 00 64 03 00 01 00 00 00 00"
                                 "08 00 0f 00 64 00 00 00"
                                 "08 00 05 00 0a 4e 00 02"
                                 "08 00 04 00 02 00 00 00");

// 10.77.0.0/24 dev fix0 proto kernel scope link: no default route
const auto connectedRoute = hex("02 18 00 00 fe 02 fd 01 00 00 00 00"
                                "08 00 0f 00 fe 00 00 00"
                                "08 00 01 00 0a 4d 00 00"
                                "08 00 07 00 0a 4d 00 01"
                                "08 00 04 00 03 00 00 00");

// 10.77.0.1/24 on fix0, valid_lft forever
const auto permanentAddress = hex("02 18 80 00 03 00 00 00" // AF_INET /24, PERMANENT, index 3
                                  "08 00 01 00 0a 4d 00 01" // IFA_ADDRESS
                                  "08 00 02 00 0a 4d 00 01" // IFA_LOCAL
                                  "09 00 03 00 66 69 78 30 00 00 00 00" // IFA_LABEL "fix0"
                                  "08 00 08 00 80 00 00 00"             // IFA_FLAGS PERMANENT
                                  "14 00 06 00 ff ff ff ff ff ff ff ff 92 a8 01 00 92 a8 01 00");

// 10.78.0.9/16 on fix1, valid_lft 300 as a DHCP client sets it
const auto dynamicAddress = hex("02 10 00 00 02 00 00 00"
                                "08 00 01 00 0a 4e 00 09"
                                "08 00 02 00 0a 4e 00 09"
                                "09 00 03 00 66 69 78 31 00 00 00 00"
                                "08 00 08 00 00 00 00 00"
                                "14 00 06 00 2c 01 00 00 2c 01 00 00 92 a8 01 00 92 a8 01 00");

// fix0 up with its peer, MAC 02:00:5e:10:00:01, alias "Plant floor": the kernel's RTM_NEWLINK
// answer, shortened to the attributes the reader takes and a few it skips.
const auto linkAnswer = hex("00 00 01 00 03 00 00 00"               // ARPHRD_ETHER, index 3
                            "43 10 01 00 00 00 00 00"               // UP|BROADCAST|RUNNING|...
                            "09 00 03 00 66 69 78 30 00 00 00 00"   // IFLA_IFNAME "fix0"
                            "08 00 0d 00 e8 03 00 00"               // IFLA_TXQLEN 1000
                            "05 00 10 00 06 00 00 00"               // IFLA_OPERSTATE up
                            "05 00 11 00 00 00 00 00"               // IFLA_LINKMODE
                            "08 00 04 00 dc 05 00 00"               // IFLA_MTU 1500
                            "10 00 14 00 50 6c 61 6e 74 20 66 6c"   // IFLA_IFALIAS
                            "6f 6f 72 00"                           //   "Plant floor"
                            "0a 00 01 00 02 00 5e 10 00 01 00 00"   // IFLA_ADDRESS
                            "0a 00 02 00 ff ff ff ff ff ff 00 00"); // IFLA_BROADCAST

class RoutingNetlink : public ::testing::Test {
protected:
    void SetUp() override {
        if constexpr (std::endian::native != std::endian::little) {
            GTEST_SKIP() << "fixtures are in little-endian host order";
        }
    }
};

TEST_F(RoutingNetlink, DefaultGateways) {
    struct Case {
        const char* name;
        const std::vector<uint8_t>& payload;
        std::vector<DefaultGateway> gateways;
    };
    const Case cases[] = {
        {"single", defaultRoute, {{3, address(10, 77, 0, 254), 50}}},
        {"multipath",
         multipathRoute,
         {{2, address(10, 78, 0, 1), 200}, {3, address(10, 77, 0, 253), 200}}},
        {"other table", otherTableRoute, {}},
        {"connected", connectedRoute, {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parseDefaultGateways(testCase.payload), testCase.gateways) << testCase.name;
    }
}

TEST_F(RoutingNetlink, AddressLifetimes) {
    EXPECT_EQ(parseIPv4AddressState(permanentAddress),
              (IPv4AddressState{3, address(10, 77, 0, 1), false}));
    EXPECT_EQ(parseIPv4AddressState(dynamicAddress),
              (IPv4AddressState{2, address(10, 78, 0, 9), true}));

    // Without IFA_CACHEINFO the PERMANENT flag decides.
    auto withoutCacheInfo = dynamicAddress;
    withoutCacheInfo.resize(withoutCacheInfo.size() - 20);
    EXPECT_TRUE(parseIPv4AddressState(withoutCacheInfo)->isDynamic);
    withoutCacheInfo[withoutCacheInfo.size() - 4] = 0x80;
    EXPECT_FALSE(parseIPv4AddressState(withoutCacheInfo)->isDynamic);

    auto ipv6 = permanentAddress;
    ipv6[0] = 10; // AF_INET6
    EXPECT_FALSE(parseIPv4AddressState(ipv6));
}

TEST_F(RoutingNetlink, Links) {
    EXPECT_EQ(parseLinkState(linkAnswer),
              (LinkState{3, "fix0", uint16_t{1}, 0x11043,
                         std::vector<uint8_t>{0x02, 0x00, 0x5e, 0x10, 0x00, 0x01}, "Plant floor",
                         uint8_t{6}}));

    // A tunnel has no hardware address, and a link without alias has no IFLA_IFALIAS.
    auto bare = linkAnswer;
    bare.resize(bare.size() - 24);
    bare.erase(bare.begin() + 60, bare.begin() + 76);
    EXPECT_EQ(parseLinkState(bare),
              (LinkState{3, "fix0", uint16_t{1}, 0x11043, std::nullopt, std::nullopt, uint8_t{6}}));

    for (std::size_t length = 0; length < linkAnswer.size(); ++length) {
        const auto link = parseLinkState(std::span(linkAnswer).first(length));
        // Nothing without the header and the name; a cut attribute is left out.
        EXPECT_EQ(link.has_value(), length >= 25) << length;
        if (link) {
            EXPECT_EQ(link->name, "fix0");
            EXPECT_EQ(link->interfaceIndex, 3);
        }
    }
}

TEST_F(RoutingNetlink, AddressLabels) {
    EXPECT_EQ(parseLabelledIPv4Address(permanentAddress),
              (LabelledIPv4Address{{3, address(10, 77, 0, 1), false}, 24, "fix0"}));
    EXPECT_EQ(parseLabelledIPv4Address(dynamicAddress),
              (LabelledIPv4Address{{2, address(10, 78, 0, 9), true}, 16, "fix1"}));
    // Without IFA_LABEL (an address whose label the kernel keeps empty).
    auto unlabelled = permanentAddress;
    unlabelled.erase(unlabelled.begin() + 24, unlabelled.begin() + 36);
    EXPECT_EQ(parseLabelledIPv4Address(unlabelled),
              (LabelledIPv4Address{{3, address(10, 77, 0, 1), false}, 24, std::nullopt}));
}

TEST_F(RoutingNetlink, SplitsDatagram) {
    // Two messages as one dump datagram: an RTM_NEWROUTE and the closing NLMSG_DONE.
    auto datagram = hex("3c 00 00 00 18 00 02 00 01 00 00 00 00 00 00 00"); // 60 bytes, NEWROUTE
    datagram.insert(datagram.end(), defaultRoute.begin(), defaultRoute.end());
    const auto done = hex("14 00 00 00 03 00 02 00 01 00 00 00 00 00 00 00 00 00 00 00");
    datagram.insert(datagram.end(), done.begin(), done.end());

    const auto messages = splitMessages(datagram);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0].type, 24); // RTM_NEWROUTE
    EXPECT_EQ(messages[0].sequence, 1U);
    EXPECT_TRUE(std::equal(messages[0].payload.begin(), messages[0].payload.end(),
                           defaultRoute.begin(), defaultRoute.end()));
    EXPECT_EQ(messages[1].type, 3); // NLMSG_DONE

    // A length beyond the datagram ends the walk before that message.
    datagram[0] = 0xff;
    EXPECT_TRUE(splitMessages(datagram).empty());
}

TEST_F(RoutingNetlink, TruncatedInputIsNeverTrusted) {
    for (const auto* payload : {&defaultRoute, &multipathRoute, &permanentAddress}) {
        for (std::size_t length = 0; length < payload->size(); ++length) {
            const std::span<const uint8_t> prefix(payload->data(), length);
            for (const auto& gateway : parseDefaultGateways(prefix)) {
                EXPECT_NE(gateway.gateway, 0U);
            }
            if (const auto state = parseIPv4AddressState(prefix)) {
                EXPECT_NE(state->address, 0U);
            }
            splitMessages(prefix);
        }
    }
    EXPECT_TRUE(parseDefaultGateways(std::span(defaultRoute).first(11)).empty());
    EXPECT_FALSE(parseIPv4AddressState(std::span(permanentAddress).first(7)));
}

TEST_F(RoutingNetlink, AddressEntries) {
    EXPECT_EQ(parseIPv4AddressEntry(permanentAddress),
              (IPv4AddressEntry{3, address(10, 77, 0, 1), 24, 0x80, infiniteLifetime,
                                infiniteLifetime}));
    const auto leased = parseIPv4AddressEntry(dynamicAddress);
    EXPECT_EQ(leased, (IPv4AddressEntry{2, address(10, 78, 0, 9), 16, 0, 300, 300}));
    EXPECT_TRUE(leased->isDynamic());
    for (std::size_t length = 0; length < dynamicAddress.size(); ++length) {
        if (const auto entry = parseIPv4AddressEntry(std::span(dynamicAddress).first(length))) {
            EXPECT_EQ(entry->address, address(10, 78, 0, 9));
        }
    }
}

// The bodies as `ip address add 10.78.0.9/16 dev fix1 valid_lft 300 preferred_lft 300` and
// `ip route add default via 10.77.0.254 dev fix0 metric 50 proto static` send them.
TEST_F(RoutingNetlink, ChangeRequestBodies) {
    EXPECT_EQ(addressRequestBody({2, address(10, 78, 0, 9), 16, 0, 300, 300}),
              hex("02 10 00 00 02 00 00 00"             // AF_INET /16, index 2
                  "08 00 02 00 0a 4e 00 09"             // IFA_LOCAL
                  "08 00 01 00 0a 4e 00 09"             // IFA_ADDRESS
                  "08 00 04 00 0a 4e ff ff"             // IFA_BROADCAST
                  "14 00 06 00 2c 01 00 00 2c 01 00 00" // IFA_CACHEINFO 300 / 300
                  "00 00 00 00 00 00 00 00"));
    // Permanent, and no broadcast for a /31.
    EXPECT_EQ(addressRequestBody({3, address(10, 77, 0, 1), 31, 0, infiniteLifetime,
                                  infiniteLifetime}),
              hex("02 1f 00 00 03 00 00 00"
                  "08 00 02 00 0a 4d 00 01"
                  "08 00 01 00 0a 4d 00 01"));
    EXPECT_EQ(defaultRouteRequestBody({3, address(10, 77, 0, 254), 50}, false),
              hex("02 00 00 00 fe 04 00 01 00 00 00 00" // main, static, universe, unicast
                  "08 00 05 00 0a 4d 00 fe"             // RTA_GATEWAY
                  "08 00 04 00 03 00 00 00"             // RTA_OIF 3
                  "08 00 06 00 32 00 00 00"));          // RTA_PRIORITY 50
    EXPECT_EQ(defaultRouteRequestBody({3, address(10, 77, 0, 254), 50}, true),
              hex("02 00 00 00 fe 00 ff 00 00 00 00 00" // any protocol, scope nowhere, any type
                  "08 00 05 00 0a 4d 00 fe"
                  "08 00 04 00 03 00 00 00"
                  "08 00 06 00 32 00 00 00"));
}

} // namespace
} // namespace profinet::netlink
