// The single-adapter look-up read for real, against the whole adapter list of the same moment:
// every device command, session pass and one-shot scan looks its adapter up this way, and must
// see the very record the adapter list shows.

#include "lab/LabNamespace.hpp"

#include "platform/linux/InterfaceEnumeration.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <gtest/gtest.h>

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace profinet::ProfinetDCPBPFScanner {
namespace {

using Link = ProfinetDCPInterfaceLinkStatus;

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// `ip` refuses a label that does not start with the adapter's name; the kernel takes it. Adds
// the address to `adapter` under `label`; 0 or the kernel's errno.
int addLabelledAddress(const std::string& adapter, uint32_t ip, uint8_t prefixLength,
                       const std::string& label) {
    auto body = netlink::addressRequestBody({static_cast<int>(::if_nametoindex(adapter.c_str())),
                                             ip, prefixLength, 0, netlink::infiniteLifetime,
                                             netlink::infiniteLifetime});
    const auto length = static_cast<uint16_t>(4 + label.size() + 1);
    body.push_back(static_cast<uint8_t>(length & 0xFF));
    body.push_back(static_cast<uint8_t>(length >> 8));
    body.push_back(IFA_LABEL);
    body.push_back(0);
    body.insert(body.end(), label.begin(), label.end());
    body.resize((body.size() + 1 + 3) & ~std::size_t{3}, 0); // the NUL, then padding
    return netlink::change(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, body);
}

// The kernel reports operational states a moment after the links change (linkwatch): the list
// once two reads in a row agree and the pair lab0-lab1 has its link (lab2's peer is down).
std::vector<ProfinetDCPNetworkInterface> settledInterfaces() {
    auto interfaces = availableInterfaces();
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto again = availableInterfaces();
        const bool linked = std::all_of(again.begin(), again.end(), [](const auto& adapter) {
            const bool paired = adapter.name == "lab0" || adapter.name == "lab1";
            return adapter.linkStatus == (paired ? Link::active : Link::inactive);
        });
        if (linked && again == interfaces) {
            break;
        }
        interfaces = std::move(again);
    }
    return interfaces;
}

TEST(AdapterLookupLab, EachAdapterIsItsRecordOfTheWholeList) {
    lab::LabNamespace scratch("qmlookup");
    ASSERT_TRUE(scratch.created());
    // lab0 leaves through a gateway (two default routes, the lower metric wins); lab1, its peer,
    // has a leased address and no gateway; lab2 carries several addresses, one leased, one
    // labelled; lab3, its peer, is down (and so lab2 has no carrier). lab4 carries an address
    // under a label naming its peer lab5, which the kernel numbers before it.
    ASSERT_TRUE(scratch.ip("link add lab0 type veth peer name lab1"));
    ASSERT_TRUE(scratch.ip("link add lab2 type veth peer name lab3"));
    ASSERT_TRUE(scratch.ip("link add lab4 type veth peer name lab5"));
    ASSERT_TRUE(scratch.ip("link set lab0 alias 'Plant floor'"));
    ASSERT_TRUE(scratch.ip("address add 10.77.0.1/24 dev lab0"));
    ASSERT_TRUE(scratch.ip("address add 10.78.0.9/16 dev lab1 valid_lft 300 preferred_lft 300"));
    ASSERT_TRUE(scratch.ip("address add 10.80.0.10/24 dev lab2"));
    ASSERT_TRUE(scratch.ip("address add 10.80.0.9/24 dev lab2"));
    ASSERT_TRUE(scratch.ip("address add 10.81.0.5/16 dev lab2 label lab2:1"));
    ASSERT_TRUE(scratch.ip("address add 192.168.5.5/24 dev lab2 valid_lft 600 preferred_lft 600"));
    ASSERT_TRUE(scratch.ip("address add 10.90.0.3/24 dev lab3"));
    ASSERT_TRUE(scratch.ip("link set lab0 up") && scratch.ip("link set lab1 up") &&
                scratch.ip("link set lab2 up") && scratch.ip("link set lab4 up"));
    ASSERT_TRUE(scratch.ip("route add default via 10.77.0.254 dev lab0 metric 100"));
    ASSERT_TRUE(scratch.ip("route add default via 10.77.0.253 dev lab0 metric 50"));
    // A policy-routing table's default route is no adapter's gateway.
    ASSERT_TRUE(scratch.ip("route add default via 10.80.0.1 dev lab2 table 100"));
    // An alternative name finds the link in the kernel, but the address list does not know it.
    const bool hasAlternativeName = scratch.ip("link property add dev lab0 altname plantfloor");

    scratch.inside([&] {
        ASSERT_EQ(addLabelledAddress("lab4", address(10, 91, 0, 7), 24, "lab5:x"), 0);

        const auto interfaces = settledInterfaces();
        std::vector<std::string> names;
        for (const auto& expected : interfaces) {
            names.push_back(expected.name);
            EXPECT_EQ(availableInterface(expected.name), expected) << expected.name;
        }
        EXPECT_EQ(names,
                  (std::vector<std::string>{"lab0", "lab1", "lab2", "lab3", "lab5", "lab4"}));

        // The cases are what they are meant to be.
        const auto* lab0 = lab::adapterNamed(interfaces, "lab0");
        ASSERT_NE(lab0, nullptr);
        EXPECT_EQ(lab0->ipv4Gateway, "10.77.0.253");
        EXPECT_EQ(lab0->usesDHCP, false);
        EXPECT_EQ(lab0->localizedName, "Plant floor");
        const auto* lab1 = lab::adapterNamed(interfaces, "lab1");
        ASSERT_NE(lab1, nullptr);
        EXPECT_EQ(lab1->ipv4Gateway, std::nullopt);
        EXPECT_EQ(lab1->usesDHCP, true);
        const auto* lab2 = lab::adapterNamed(interfaces, "lab2");
        ASSERT_NE(lab2, nullptr);
        EXPECT_EQ(lab2->ipv4Addresses, (std::vector<std::string>{"192.168.5.5", "10.80.0.9",
                                                                 "10.80.0.10", "10.81.0.5"}));
        EXPECT_EQ(lab2->ipv4Gateway, std::nullopt);
        EXPECT_EQ(lab2->usesDHCP, true);
        const auto* lab3 = lab::adapterNamed(interfaces, "lab3");
        ASSERT_NE(lab3, nullptr);
        EXPECT_FALSE(lab3->isUp);
        EXPECT_EQ(lab3->linkStatus, Link::inactive);
        EXPECT_EQ(lab3->ipv4Addresses, std::vector<std::string>{"10.90.0.3"});
        // The address list shows lab4's address under lab5 with lab4's flags, and an adapter's
        // flags are those of its last entry: lab5, which is down, is listed as up, lab4 without
        // an address.
        const auto* lab5 = lab::adapterNamed(interfaces, "lab5");
        ASSERT_NE(lab5, nullptr);
        EXPECT_EQ(lab5->ipv4Addresses, std::vector<std::string>{"10.91.0.7"});
        EXPECT_TRUE(lab5->isUp);
        const auto* lab4 = lab::adapterNamed(interfaces, "lab4");
        ASSERT_NE(lab4, nullptr);
        EXPECT_TRUE(lab4->ipv4Addresses.empty());

        // No record, as before: no such adapter, the loopback, a label, an alternative name,
        // names no adapter can have.
        for (const auto* name : {"absent0", "lo", "lab2:1", "plantfloor", "", "lab0 ",
                                 "a-name-longer-than-any-adapter-name"}) {
            EXPECT_EQ(lab::adapterNamed(interfaces, name), nullptr) << name;
            EXPECT_EQ(availableInterface(name), std::nullopt) << name;
        }
    });
    EXPECT_TRUE(hasAlternativeName) << "the kernel gives no alternative names; not checked";
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner
