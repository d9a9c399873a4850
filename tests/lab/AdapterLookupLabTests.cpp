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
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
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

// Runs `body` on a thread that joined the namespace and gives its result, or nothing when it
// has not returned within a limit far beyond what it takes: a read that hangs fails the test
// instead of stopping the run. Such a thread cannot be stopped; it is left to end with the
// process, so `body` owns everything it uses.
template <class Result>
std::optional<Result> insideWithinLimit(const lab::LabNamespace& scratch,
                                        std::function<Result()> body) {
    auto promise = std::make_shared<std::promise<std::optional<Result>>>();
    auto future = promise->get_future();
    std::thread([file = "/run/netns/" + scratch.name(), promise, body = std::move(body)] {
        promise->set_value(lab::enterNetworkNamespace(file) ? std::optional(body()) : std::nullopt);
    }).detach();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "still reading after 30 s";
        return std::nullopt;
    }
    return future.get();
}

// The kernel reports operational states a moment after the links change (linkwatch): the list
// once two reads in a row agree and the pairs lab0-lab1 and dn1-dn1peer have their link (the
// peers of lab2 and dnpeer are down).
std::vector<ProfinetDCPNetworkInterface> settledInterfaces() {
    auto interfaces = availableInterfaces();
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto again = availableInterfaces();
        const bool linked = std::all_of(again.begin(), again.end(), [](const auto& adapter) {
            const bool paired = adapter.name == "lab0" || adapter.name == "lab1" ||
                                adapter.name == "dn1" || adapter.name == "dn1peer";
            return adapter.linkStatus == (paired ? Link::active : Link::inactive);
        });
        if (linked && again == interfaces) {
            break;
        }
        interfaces = std::move(again);
    }
    return interfaces;
}

// With IPv6 on (the kernel's default) every adapter that is up has IPv6 addresses too, which the
// records leave out; the lab namespaces turn it off.
class AdapterLookupLab : public ::testing::TestWithParam<bool> {};

TEST_P(AdapterLookupLab, EachAdapterIsItsRecordOfTheWholeList) {
    lab::LabNamespace scratch("qmlookup");
    ASSERT_TRUE(scratch.created());
    if (GetParam()) {
        ASSERT_EQ(scratch
                      .exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=0 "
                            "net.ipv6.conf.default.disable_ipv6=0")
                      .first,
                  0);
    }
    // lab0 leaves through a gateway (two default routes, the lower metric wins); lab1, its peer,
    // has a leased address and no gateway; lab2 carries several addresses, one leased, one
    // labelled; lab3, its peer, is down (and so lab2 has no carrier). lab4 carries an address
    // under a label naming its peer lab5, which the kernel numbers before it. dn, which is down,
    // carries an address labelled as one of dn1, which is up and numbered before it (a label
    // `ip` takes, as it starts with the name of the adapter that carries it).
    ASSERT_TRUE(scratch.ip("link add lab0 type veth peer name lab1"));
    ASSERT_TRUE(scratch.ip("link add lab2 type veth peer name lab3"));
    ASSERT_TRUE(scratch.ip("link add lab4 type veth peer name lab5"));
    ASSERT_TRUE(scratch.ip("link add dn1 type veth peer name dn1peer"));
    ASSERT_TRUE(scratch.ip("link add dn type veth peer name dnpeer"));
    ASSERT_TRUE(scratch.ip("link set lab0 alias 'Plant floor'"));
    ASSERT_TRUE(scratch.ip("address add 10.77.0.1/24 dev lab0"));
    ASSERT_TRUE(scratch.ip("address add 10.78.0.9/16 dev lab1 valid_lft 300 preferred_lft 300"));
    ASSERT_TRUE(scratch.ip("address add 10.80.0.10/24 dev lab2"));
    ASSERT_TRUE(scratch.ip("address add 10.80.0.9/24 dev lab2"));
    ASSERT_TRUE(scratch.ip("address add 10.81.0.5/16 dev lab2 label lab2:1"));
    ASSERT_TRUE(scratch.ip("address add 192.168.5.5/24 dev lab2 valid_lft 600 preferred_lft 600"));
    ASSERT_TRUE(scratch.ip("address add 10.90.0.3/24 dev lab3"));
    ASSERT_TRUE(scratch.ip("address add 10.7.1.1/24 dev dn1"));
    ASSERT_TRUE(scratch.ip("address add 10.7.7.7/24 dev dn label dn1:z"));
    ASSERT_TRUE(scratch.ip("link set lab0 up") && scratch.ip("link set lab1 up") &&
                scratch.ip("link set lab2 up") && scratch.ip("link set lab4 up"));
    ASSERT_TRUE(scratch.ip("link set dnpeer up") && scratch.ip("link set dn1 up") &&
                scratch.ip("link set dn1peer up"));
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
        EXPECT_EQ(names, (std::vector<std::string>{"dn1", "lab0", "lab1", "dn1peer", "lab2", "lab3",
                                                   "lab5", "dn", "dnpeer", "lab4"}));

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
        // The address list shows lab4's address under lab5, lab4 without an address; each
        // keeps its own flags: lab5 is down, lab4 up. So do dn, down, and dn1, up.
        const auto* lab5 = lab::adapterNamed(interfaces, "lab5");
        ASSERT_NE(lab5, nullptr);
        EXPECT_EQ(lab5->ipv4Addresses, std::vector<std::string>{"10.91.0.7"});
        EXPECT_FALSE(lab5->isUp);
        const auto* lab4 = lab::adapterNamed(interfaces, "lab4");
        ASSERT_NE(lab4, nullptr);
        EXPECT_TRUE(lab4->ipv4Addresses.empty());
        EXPECT_TRUE(lab4->isUp);
        const auto* dn1 = lab::adapterNamed(interfaces, "dn1");
        ASSERT_NE(dn1, nullptr);
        EXPECT_EQ(dn1->ipv4Addresses, (std::vector<std::string>{"10.7.1.1", "10.7.7.7"}));
        EXPECT_TRUE(dn1->isUp);
        EXPECT_TRUE(dn1->isRunning);
        const auto* dn = lab::adapterNamed(interfaces, "dn");
        ASSERT_NE(dn, nullptr);
        EXPECT_FALSE(dn->isUp);
        EXPECT_FALSE(dn->isRunning);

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

INSTANTIATE_TEST_SUITE_P(IPv6, AdapterLookupLab, ::testing::Values(false, true),
                         [](const auto& setting) { return setting.param ? "On" : "Off"; });

// Alternative names of the longest kind (127 characters) make an adapter's link record large:
// 20 of them some 4 KiB, more than one page of a dump; 240 some 33 KiB and 300 some 40 KiB,
// more than a part of a dump and a default receive buffer hold.
class LargeLinkRecordLab : public ::testing::TestWithParam<int> {};

TEST_P(LargeLinkRecordLab, ListedAndLookedUpAlike) {
    lab::LabNamespace scratch("qmbiglink");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add big0 type veth peer name big1"));
    ASSERT_TRUE(scratch.ip("address add 10.66.0.1/24 dev big0"));
    ASSERT_TRUE(scratch.ip("link set big0 up") && scratch.ip("link set big1 up"));
    // `ip` takes a few names per command only.
    std::string batch;
    for (int number = 0; number < GetParam(); ++number) {
        const auto name = "alt" + std::to_string(number);
        batch += "link property add dev big0 altname " + name +
                 std::string(127 - name.size(), 'x') + "\\n";
    }
    ASSERT_EQ(
        lab::runCommand("printf '" + batch + "' | ip -n " + scratch.name() + " -batch -").first, 0);

    using Reading = std::pair<std::vector<ProfinetDCPNetworkInterface>,
                              std::vector<std::optional<ProfinetDCPNetworkInterface>>>;
    const auto reading = insideWithinLimit<Reading>(scratch, [] {
        return Reading{availableInterfaces(),
                       {availableInterface("big0"), availableInterface("big1")}};
    });
    ASSERT_TRUE(reading);
    const auto& [interfaces, lookedUp] = *reading;
    const auto* big0 = lab::adapterNamed(interfaces, "big0");
    ASSERT_NE(big0, nullptr);
    EXPECT_EQ(big0->ipv4Addresses, std::vector<std::string>{"10.66.0.1"});
    EXPECT_EQ(lookedUp[0], *big0);
    const auto* big1 = lab::adapterNamed(interfaces, "big1");
    ASSERT_NE(big1, nullptr);
    EXPECT_EQ(lookedUp[1], *big1);
}

INSTANTIATE_TEST_SUITE_P(AlternativeNames, LargeLinkRecordLab, ::testing::Values(20, 240, 300));

// A device command looks its adapter up while the adapter may be deleted, or deleted and made
// anew under its name: what was read of it then is no record.
TEST(AdapterGoneLab, AdapterGoneWhileReadHasNoRecord) {
    for (const bool madeAnew : {false, true}) {
        lab::LabNamespace scratch("qmgone");
        ASSERT_TRUE(scratch.created());
        ASSERT_TRUE(scratch.ip("link add gone0 type veth peer name gone1"));
        ASSERT_TRUE(scratch.ip("address add 10.67.0.1/24 dev gone0"));
        ASSERT_TRUE(scratch.ip("link set gone0 up"));
        ASSERT_TRUE(scratch.ip("route add default via 10.67.0.254 dev gone0"));
        scratch.inside([&] {
            netlink::Connection connection;
            const auto link = netlink::readLink(connection, "gone0");
            ASSERT_TRUE(link);
            const auto whole = interfaceFromSources(readAdapterSources(connection, *link), "gone0");
            ASSERT_TRUE(whole);
            EXPECT_EQ(whole->ipv4Gateway, "10.67.0.254");

            ASSERT_TRUE(scratch.ip("link del gone0"));
            if (madeAnew) {
                ASSERT_TRUE(scratch.ip("link add gone0 type veth peer name gone1"));
            }
            EXPECT_EQ(interfaceFromSources(readAdapterSources(connection, *link), "gone0"),
                      std::nullopt)
                << (madeAnew ? "made anew" : "deleted");
        });
    }
}

// Passes everything to the kernel, and changes the namespace just before the first request of
// one type is sent.
class ChangingBeforeRequest final : public netlink::Transport {
public:
    ChangingBeforeRequest(uint16_t requestType, std::function<bool()> change)
        : kernel(netlink::kernelTransport()), requestType(requestType), change(std::move(change)) {}
    bool send(std::span<const uint8_t> message) override {
        uint16_t type = 0;
        std::memcpy(&type, message.data() + 4, 2);
        if (type == requestType && !changed) {
            changed = true;
            EXPECT_TRUE(change());
        }
        return kernel->send(message);
    }
    std::optional<std::size_t> nextLength(int64_t deadline) override {
        return kernel->nextLength(deadline);
    }
    std::optional<std::size_t> take(std::span<uint8_t> buffer) override {
        return kernel->take(buffer);
    }
    void reopen() override { kernel->reopen(); }
    int64_t now() override { return kernel->now(); }
    void pause(int64_t milliseconds) override { kernel->pause(milliseconds); }
    bool changed = false;

private:
    std::unique_ptr<netlink::Transport> kernel;
    uint16_t requestType;
    std::function<bool()> change;
};

// An adapter deleted and made anew under its name between the list's link dump and its address
// dump: the list shows the new adapter whole (its MAC, address and gateway), never the old one's
// MAC with the new one's addresses.
TEST(AdapterMadeAnewLab, ListNeverMixesTwoAdapters) {
    lab::LabNamespace scratch("qmanew");
    ASSERT_TRUE(scratch.created());
    const auto make = [&](const std::string& mac, const std::string& address) {
        return scratch.ip("link add d0 address " + mac + " type veth peer name d1") &&
               scratch.ip("address add " + address + "/24 dev d0") &&
               scratch.ip("link set d0 up") && scratch.ip("link set d1 up") &&
               scratch.ip("route add default via 10.5.0.254 dev d0");
    };
    ASSERT_TRUE(make("02:00:5e:50:00:01", "10.5.0.1"));
    ASSERT_TRUE(scratch.ip("link add e0 type veth peer name e1"));
    ASSERT_TRUE(scratch.ip("address add 10.6.0.1/24 dev e0"));

    scratch.inside([&] {
        // d0 made anew just before the first address dump.
        auto owned = std::make_unique<ChangingBeforeRequest>(RTM_GETADDR, [&] {
            return scratch.ip("link del d0") && make("02:00:5e:50:00:02", "10.5.0.2");
        });
        const auto& transport = *owned;
        netlink::Connection connection(netlink::Connection::listRetryTime, std::move(owned));
        const auto interfaces = interfacesFromSources(readInterfaceSources(connection));
        ASSERT_TRUE(transport.changed);

        const auto* d0 = lab::adapterNamed(interfaces, "d0");
        ASSERT_NE(d0, nullptr);
        EXPECT_EQ(d0->macAddress, "02:00:5e:50:00:02");
        EXPECT_EQ(d0->ipv4Addresses, std::vector<std::string>{"10.5.0.2"});
        EXPECT_EQ(d0->ipv4Gateway, "10.5.0.254");
        EXPECT_EQ(d0->usesDHCP, false);
        EXPECT_EQ(availableInterface("d0"), *d0);
        const auto* e0 = lab::adapterNamed(interfaces, "e0");
        ASSERT_NE(e0, nullptr);
        EXPECT_EQ(e0->ipv4Addresses, std::vector<std::string>{"10.6.0.1"});
    });
}

// An adapter is made with its addresses first and its gateway last, and deleted whole. Whenever
// between the reading of its parts it goes, comes anew or is set up, its record is one it had
// at one moment: never its gateway without all its addresses, which it never had.
TEST(AdapterRemadeLab, NoRecordHasTheGatewayWithoutItsAddresses) {
    const std::set<std::string> allAddresses{"10.5.0.1", "10.5.1.1"};
    enum class Change { deleted, madeAnew, setUp };
    struct Case {
        const char* name;
        // The adapter as the reading finds it first: set up whole, or made but not yet set up.
        bool setUp;
        uint16_t before;
        Change change;
    };
    const Case cases[] = {
        {"deleted before the addresses", true, RTM_GETADDR, Change::deleted},
        {"made anew before the addresses", true, RTM_GETADDR, Change::madeAnew},
        {"set up before the gateways", false, RTM_GETROUTE, Change::setUp},
        {"set up before the addresses", false, RTM_GETADDR, Change::setUp},
    };
    for (const auto& testCase : cases) {
        for (const bool list : {false, true}) {
            SCOPED_TRACE(std::string(testCase.name) + (list ? ", list" : ", look-up"));
            lab::LabNamespace scratch("qmremade");
            ASSERT_TRUE(scratch.created());
            const auto add = [&] {
                return scratch.ip("link add t0 type veth peer name t1") &&
                       scratch.ip("link set t0 up") && scratch.ip("link set t1 up");
            };
            const auto setUp = [&] {
                return scratch.ip("address add 10.5.0.1/24 dev t0") &&
                       scratch.ip("address add 10.5.1.1/24 dev t0") &&
                       scratch.ip("route add default via 10.5.0.254 dev t0");
            };
            ASSERT_TRUE(add());
            if (testCase.setUp) {
                ASSERT_TRUE(setUp());
            }
            const auto change = [&] {
                return testCase.change == Change::setUp
                           ? setUp()
                           : scratch.ip("link del t0") &&
                                 (testCase.change == Change::deleted || add());
            };
            bool changed = false;
            // The transport is made on the thread in the namespace: its socket reads the
            // namespace it is opened in.
            const auto record = scratch.inside([&]() -> std::optional<ProfinetDCPNetworkInterface> {
                auto owned = std::make_unique<ChangingBeforeRequest>(testCase.before, change);
                const auto& transport = *owned;
                netlink::Connection connection(list ? netlink::Connection::listRetryTime
                                                    : netlink::Connection::lookUpRetryTime,
                                               std::move(owned));
                std::optional<ProfinetDCPNetworkInterface> found;
                if (list) {
                    const auto interfaces = interfacesFromSources(readInterfaceSources(connection));
                    if (const auto* listed = lab::adapterNamed(interfaces, "t0")) {
                        found = *listed;
                    }
                } else if (const auto link =
                               netlink::readLink(connection, std::string_view("t0"))) {
                    found = interfaceFromSources(readAdapterSources(connection, *link), "t0");
                }
                changed = transport.changed;
                return found;
            });
            ASSERT_TRUE(changed);
            if (record && record->ipv4Gateway) {
                EXPECT_EQ(std::set<std::string>(record->ipv4Addresses.begin(),
                                                record->ipv4Addresses.end()),
                          allAddresses);
            }
            // Made anew, the adapter is listed as it is now.
            if (list && testCase.change == Change::madeAnew) {
                ASSERT_TRUE(record);
                EXPECT_TRUE(record->ipv4Addresses.empty());
                EXPECT_EQ(record->ipv4Gateway, std::nullopt);
            }
        }
    }
}

// Addresses added and removed without pause on one adapter, among 2,000 others, while another
// adapter is looked up and listed: the kernel marks most dumps interrupted, and still every
// look-up gives the adapter's record and no list is empty. Bounded by time, not by a count, so
// a slow machine reads fewer times but must not miss once.
TEST(AddressChurnLab, AdapterNeverMissingWhileAddressesChange) {
    lab::LabNamespace scratch("qmchurn");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add m0 type veth peer name m1"));
    ASSERT_TRUE(scratch.ip("link add c0 type veth peer name c1"));
    ASSERT_TRUE(scratch.ip("address add 10.77.0.1/24 dev m0"));
    ASSERT_TRUE(scratch.ip("link set m0 up") && scratch.ip("link set m1 up") &&
                scratch.ip("link set c0 up"));
    ASSERT_TRUE(scratch.ip("route add default via 10.77.0.254 dev m0"));
    std::string batch;
    for (int number = 0; number < 2000; ++number) {
        batch += "address add 10.60." + std::to_string(number / 250) + "." +
                 std::to_string(number % 250 + 1) + "/16 dev c0\\n";
    }
    ASSERT_EQ(
        lab::runCommand("printf '" + batch + "' | ip -n " + scratch.name() + " -batch -").first, 0);

    scratch.inside([&] {
        const auto expected = availableInterface("m0");
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->ipv4Gateway, "10.77.0.254");
        const netlink::IPv4AddressEntry changing{static_cast<int>(::if_nametoindex("c0")),
                                                 address(10, 99, 0, 1),
                                                 32,
                                                 0,
                                                 netlink::infiniteLifetime,
                                                 netlink::infiniteLifetime};
        std::atomic<bool> reading{true};
        std::atomic<int> changes{0};
        std::thread changer([&] {
            // One change about every half millisecond, as a busy DHCP server's clients or a
            // script make them.
            while (reading) {
                const bool add = changes % 2 == 0;
                EXPECT_EQ(add ? netlink::addIPv4Address(changing)
                              : netlink::deleteIPv4Address(changing),
                          0);
                ++changes;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        int lookUps = 0;
        int missing = 0;
        int lists = 0;
        int withoutAdapter = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            for (int round = 0; round < 5; ++round, ++lookUps) {
                const auto record = availableInterface("m0");
                missing += record ? 0 : 1;
                if (record) {
                    EXPECT_EQ(*record, *expected);
                }
            }
            const auto interfaces = availableInterfaces();
            ++lists;
            withoutAdapter += lab::adapterNamed(interfaces, "m0") ? 0 : 1;
        }
        reading = false;
        changer.join();
        EXPECT_EQ(missing, 0) << "of " << lookUps << " look-ups";
        EXPECT_EQ(withoutAdapter, 0) << "of " << lists << " lists";
        EXPECT_GT(changes, 100);
    });
}

// The kernel dumps a long address list in parts and marks those after a change interrupted: an
// address deleted ahead of the next part moves the rest up, and one of them is never sent.
TEST(InterruptedDumpLab, InterruptedDumpIsReadAgain) {
    lab::LabNamespace scratch("qmintr");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add intr0 type veth peer name intr1"));
    // 10.59.0.1 first, then 10.60.0.1 and its 1,499 secondaries: some 20 parts of a dump.
    std::string batch = "address add 10.59.0.1/24 dev intr0\n";
    for (int number = 0; number < 1500; ++number) {
        batch += "address add 10.60." + std::to_string(number / 250) + "." +
                 std::to_string(number % 250 + 1) + "/16 dev intr0\n";
    }
    ASSERT_EQ(
        lab::runCommand("printf '" + batch + "' | ip -n " + scratch.name() + " -batch -").first, 0);

    scratch.inside([&] {
        const auto index = static_cast<int>(::if_nametoindex("intr0"));
        ASSERT_GT(index, 0);
        const netlink::IPv4AddressEntry first{
            index, address(10, 59, 0, 1),     24,
            0,     netlink::infiniteLifetime, netlink::infiniteLifetime};
        // Deletes the first address once the first part of the first reading is taken: the
        // parts after it are interrupted.
        class DeletingAfterFirstPart final : public netlink::Transport {
        public:
            explicit DeletingAfterFirstPart(std::function<void()> change)
                : kernel(netlink::kernelTransport()), change(std::move(change)) {}
            bool send(std::span<const uint8_t> message) override {
                ++readings;
                return kernel->send(message);
            }
            std::optional<std::size_t> nextLength(int64_t deadline) override {
                return kernel->nextLength(deadline);
            }
            std::optional<std::size_t> take(std::span<uint8_t> buffer) override {
                const auto taken = kernel->take(buffer);
                if (change) {
                    std::exchange(change, nullptr)();
                }
                return taken;
            }
            void reopen() override { kernel->reopen(); }
            int64_t now() override { return kernel->now(); }
            void pause(int64_t milliseconds) override { kernel->pause(milliseconds); }
            int readings = 0;

        private:
            std::unique_ptr<netlink::Transport> kernel;
            std::function<void()> change;
        };
        auto owned = std::make_unique<DeletingAfterFirstPart>(
            [&] { EXPECT_EQ(netlink::deleteIPv4Address(first), 0); });
        const auto& transport = *owned;
        netlink::Connection connection(netlink::Connection::listRetryTime, std::move(owned));
        std::multiset<uint32_t> read;
        const std::array<uint8_t, 8> body{AF_INET};
        const bool complete = connection.dump(RTM_GETADDR, body, RTM_NEWADDR, [&](auto payload) {
            if (const auto state = netlink::parseIPv4AddressState(payload);
                state && state->interfaceIndex == index) {
                read.insert(state->address);
            }
        });
        const int restarts = transport.readings - 1;
        ASSERT_TRUE(complete);
        EXPECT_EQ(restarts, 1);
        std::multiset<uint32_t> expected;
        for (const auto& entry :
             netlink::readIPv4Addresses(index).value_or(std::vector<netlink::IPv4AddressEntry>{})) {
            expected.insert(entry.address);
        }
        EXPECT_EQ(expected.size(), 1500u);
        EXPECT_EQ(read, expected);
    });
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner
