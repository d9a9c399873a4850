// The adapter list read for real. The test runs on a thread with network and mount namespaces
// of its own, with sysfs mounted afresh as "ip netns exec" does (sysfs shows the adapters of
// the namespace that mounted it); both namespaces end with the thread, however the test ends.

#include "lab/LabNamespace.hpp"
#include "platform/linux/InterfaceEnumeration.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace profinet::ProfinetDCPBPFScanner {
namespace {

using Link = ProfinetDCPInterfaceLinkStatus;

// Runs `body` inside fresh namespaces; false when they cannot be set up.
bool inScratchNamespaces(const std::function<void()>& body) {
    bool entered = false;
    std::thread([&] {
        // Private propagation first, so that the new sysfs does not replace the host's /sys.
        entered = ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
                  ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  ::umount2("/sys", MNT_DETACH) == 0 &&
                  ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
        if (entered) {
            body();
        }
    }).join();
    return entered;
}

// Commands run by a child of the calling thread, so in its namespaces.
bool ip(const std::string& arguments) {
    return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The kernel reports operational state changes a moment later (linkwatch); wait briefly.
std::vector<ProfinetDCPNetworkInterface> interfacesOnceLinkIs(Link status) {
    auto interfaces = availableInterfaces();
    for (int attempt = 0; attempt < 40; ++attempt) {
        const auto* lab0 = lab::adapterNamed(interfaces, "lab0");
        if (lab0 && lab0->linkStatus == status) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        interfaces = availableInterfaces();
    }
    return interfaces;
}

TEST(InterfaceEnumerationLab, ListsVethWithAddressesLinkAndGateway) {
    const bool ran = inScratchNamespaces([] {
        ASSERT_TRUE(ip("link add lab0 type veth peer name lab1"));
        ASSERT_TRUE(ip("link set lab0 address 02:00:5e:10:00:01 alias 'Plant floor'"));
        ASSERT_TRUE(ip("addr add 10.77.0.1/24 dev lab0"));
        ASSERT_TRUE(ip("addr add 10.77.1.5/16 dev lab0 label lab0:1"));
        ASSERT_TRUE(ip("addr add 10.78.0.9/16 dev lab1 valid_lft 300 preferred_lft 300"));
        ASSERT_TRUE(ip("link set lab0 up") && ip("link set lab1 up"));
        ASSERT_TRUE(ip("route add default via 10.77.0.254 dev lab0"));

        auto interfaces = interfacesOnceLinkIs(Link::active);
        EXPECT_EQ(lab::adapterNamed(interfaces, "lo"), nullptr);
        const auto* lab0 = lab::adapterNamed(interfaces, "lab0");
        ASSERT_NE(lab0, nullptr);
        const ProfinetDCPNetworkInterface expected(
            "lab0", "Plant floor", "lab0", "02:00:5e:10:00:01", ProfinetDCPInterfaceKind::virtual_,
            ProfinetDCPInterfaceTransport::virtual_, true, true, true, Link::active,
            {"10.77.0.1", "10.77.1.5"}, "255.255.255.0", "10.77.0.254", false,
            std::vector<ProfinetIPv4AddressConfiguration>{{"10.77.0.1", "255.255.255.0"},
                                                          {"10.77.1.5", "255.255.0.0"}});
        EXPECT_EQ(*lab0, expected);

        const auto* lab1 = lab::adapterNamed(interfaces, "lab1");
        ASSERT_NE(lab1, nullptr);
        EXPECT_EQ(lab1->ipv4Addresses, std::vector<std::string>{"10.78.0.9"});
        EXPECT_EQ(lab1->usesDHCP, true);
        EXPECT_EQ(lab1->ipv4Gateway, std::nullopt);

        // The peer set down takes lab0's link away, and lab0 stops running.
        ASSERT_TRUE(ip("link set lab1 down"));
        interfaces = interfacesOnceLinkIs(Link::inactive);
        lab0 = lab::adapterNamed(interfaces, "lab0");
        ASSERT_NE(lab0, nullptr);
        EXPECT_EQ(lab0->linkStatus, Link::inactive);
        EXPECT_TRUE(lab0->isUp);
        EXPECT_FALSE(lab0->isRunning);
    });
    ASSERT_TRUE(ran) << "cannot create network and mount namespaces";
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner
