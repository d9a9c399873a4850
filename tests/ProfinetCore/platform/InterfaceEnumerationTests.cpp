#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/InterfaceEnumeration.hpp"

#include <gtest/gtest.h>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <filesystem>
#include <fstream>

namespace profinet::ProfinetDCPBPFScanner {
namespace {

// The readings of whole lists below also look for the service's DHCP client records: never the
// machine's.
[[maybe_unused]] const bool noMachineRecords = [] {
    DHCPClientRecords::useStandardDirectory("/nonexistent", "quillmont-test-dhcp-clients");
    return true;
}();

using Kind = ProfinetDCPInterfaceKind;
using Transport = ProfinetDCPInterfaceTransport;
using Link = ProfinetDCPInterfaceLinkStatus;

constexpr uint32_t up = 0x1 | 0x2 | 0x1000;     // IFF_UP | IFF_BROADCAST | IFF_MULTICAST
constexpr uint32_t running = up | 0x40;         // | IFF_RUNNING
constexpr uint32_t loopback = 0x1 | 0x8 | 0x40; // IFF_UP | IFF_LOOPBACK | IFF_RUNNING

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}
constexpr uint32_t mask24 = 0xFFFFFF00;

KernelInterfaceAddress link(std::string name, uint32_t flags, std::vector<uint8_t> mac) {
    return {std::move(name), flags, std::move(mac), std::nullopt, std::nullopt};
}
KernelInterfaceAddress ipv4(std::string name, uint32_t flags, uint32_t ip,
                            std::optional<uint32_t> mask) {
    return {std::move(name), flags, {}, ip, mask};
}
SysfsAdapterState sysfs(int index, int type, bool device, const char* state,
                        std::optional<std::string> alias = std::nullopt, bool wireless = false) {
    return {index, type, wireless, device, std::move(alias), std::string(state)};
}

// A laptop with onboard Ethernet carrying secondary addresses, Wi-Fi on DHCP, a USB adapter
// without cable, a veth to a container, a VPN tunnel and the loopback.
InterfaceSources laptop() {
    InterfaceSources sources;
    sources.addresses = {
        link("lo", loopback, {0, 0, 0, 0, 0, 0}),
        link("enp3s0", running, {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}),
        link("wlp2s0", running, {0x3c, 0x6a, 0xa7, 0x01, 0x02, 0x03}),
        link("enx00e04c680001", up, {0x00, 0xe0, 0x4c, 0x68, 0x00, 0x01}),
        link("veth1a2b", up, {0x9e, 0x01, 0x02, 0x03, 0x04, 0x05}),
        link("tun0", running, {}),
        link("ib0", running, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}),
        ipv4("lo", loopback, address(127, 0, 0, 1), 0xFF000000),
        ipv4("enp3s0", running, address(192, 168, 0, 10), mask24),
        ipv4("enp3s0:1", running, address(192, 168, 0, 9), mask24),
        ipv4("enp3s0:2", running, address(10, 0, 0, 10), 0xFF000000),
        ipv4("enp3s0:2", running, address(10, 0, 0, 9), 0xFF000000),
        ipv4("enp3s0", running, address(192, 168, 0, 10), mask24), // listed twice
        ipv4("wlp2s0", running, address(169, 254, 7, 8), 0xFFFF0000),
        ipv4("veth1a2b", up, address(0, 0, 0, 0), mask24),
        ipv4("tun0", running, address(10, 8, 0, 2), mask24),
        ipv4("ib0", running, address(172, 16, 0, 1), std::nullopt),
    };
    sources.sysfs = {
        {"lo", sysfs(1, 772, false, "unknown")},
        {"enp3s0", sysfs(2, 1, true, "up", "Plant floor")},
        {"wlp2s0", sysfs(3, 1, true, "up", std::nullopt, true)},
        {"enx00e04c680001", sysfs(4, 1, true, "down")},
        {"veth1a2b", sysfs(5, 1, false, "lowerlayerdown")},
        {"tun0", sysfs(6, 65534, false, "unknown")},
        // A 6-byte link that is no Ethernet: its names tell the transport.
        {"ib0", sysfs(7, 6, true, "unknown", "USB 10/100/1000 LAN")},
    };
    sources.defaultGateways = {{2, address(192, 168, 0, 254), 100},
                               {2, address(192, 168, 0, 1), 50},
                               {3, address(169, 254, 0, 1), 600}};
    sources.ipv4AddressStates = {{2, address(192, 168, 0, 10), false},
                                 {2, address(192, 168, 0, 9), false},
                                 {3, address(169, 254, 7, 8), true},
                                 {1, address(127, 0, 0, 1), false}};
    return sources;
}

TEST(InterfaceEnumeration, MapsSourcesToAdapters) {
    const auto interfaces = interfacesFromSources(laptop());
    std::vector<std::string> names;
    for (const auto& adapter : interfaces) {
        names.push_back(adapter.name);
    }
    // Recommended first, then by link (active, unknown, inactive), virtual last; no loopback,
    // no adapter without a 6-byte MAC.
    EXPECT_EQ(names,
              (std::vector<std::string>{"enp3s0", "wlp2s0", "ib0", "enx00e04c680001", "veth1a2b"}));

    const ProfinetDCPNetworkInterface onboard(
        "enp3s0", "Plant floor", "enp3s0", "00:1b:21:3c:4d:5e", Kind::physical, Transport::ethernet,
        true, true, true, Link::active, {"192.168.0.10", "10.0.0.9", "10.0.0.10", "192.168.0.9"},
        "255.255.255.0", "192.168.0.1", false,
        std::vector<ProfinetIPv4AddressConfiguration>{{"192.168.0.10", "255.255.255.0"},
                                                      {"10.0.0.9", "255.0.0.0"},
                                                      {"10.0.0.10", "255.0.0.0"},
                                                      {"192.168.0.9", "255.255.255.0"}});
    EXPECT_EQ(interfaces[0], onboard);

    const auto& wifi = interfaces[1];
    EXPECT_EQ(wifi.transport, Transport::wifi);
    EXPECT_EQ(wifi.kind, Kind::physical);
    EXPECT_EQ(wifi.usesDHCP, true);
    EXPECT_EQ(wifi.ipv4Gateway, "169.254.0.1");
    EXPECT_EQ(wifi.ipv4Addresses, std::vector<std::string>{"169.254.7.8"});

    const auto& other = interfaces[2];
    EXPECT_EQ(other.transport, Transport::ethernet);
    EXPECT_EQ(other.linkStatus, Link::unknown);
    EXPECT_FALSE(other.isConfiguredService);
    EXPECT_EQ(other.serviceName, std::nullopt);
    EXPECT_TRUE(other.ipv4Addresses.empty()); // no netmask

    const ProfinetDCPNetworkInterface usb(
        "enx00e04c680001", std::nullopt, "enx00e04c680001", "00:e0:4c:68:00:01", Kind::physical,
        Transport::ethernet, true, true, false, Link::inactive, {}, std::nullopt, std::nullopt,
        std::nullopt, std::vector<ProfinetIPv4AddressConfiguration>{});
    EXPECT_EQ(interfaces[3], usb);

    const auto& veth = interfaces[4];
    EXPECT_EQ(veth.kind, Kind::virtual_);
    EXPECT_EQ(veth.transport, Transport::virtual_);
    EXPECT_EQ(veth.linkStatus, Link::inactive);
    EXPECT_TRUE(veth.ipv4Addresses.empty());
}

// A session reads only its own adapter: the record must be the one the whole list holds,
// whether the sources hold every adapter or that adapter's entries and sysfs state alone.
TEST(InterfaceEnumeration, OneAdapterIsItsRecordOfTheWholeList) {
    const auto whole = laptop();
    for (const auto& expected : interfacesFromSources(whole)) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(interfaceFromSources(whole, expected.name), expected);
        auto own = whole;
        std::erase_if(own.addresses, [&](const KernelInterfaceAddress& entry) {
            return adapterNameOfEntry(entry.name) != expected.name;
        });
        std::erase_if(own.sysfs, [&](const auto& entry) { return entry.first != expected.name; });
        EXPECT_EQ(interfaceFromSources(own, expected.name), expected);
    }
    // Listed by the kernel but no adapter record: the loopback and a link without a MAC.
    for (const auto* name : {"lo", "tun0", "enp3s0:1", "absent0", ""}) {
        EXPECT_EQ(interfaceFromSources(whole, name), std::nullopt) << name;
    }
}

TEST(InterfaceEnumeration, ReadsOneAdaptersSourcesOnly) {
    // The loopback exists in every network namespace. Its method is never asked: the test reads
    // no DHCP client record and starts no nmcli of the host.
    const auto sources = readAdapterSources("lo", "/sys/class/net", IPv4MethodReading::skipped);
    ASSERT_FALSE(sources.addresses.empty());
    for (const auto& entry : sources.addresses) {
        EXPECT_EQ(adapterNameOfEntry(entry.name), "lo");
    }
    ASSERT_EQ(sources.sysfs.size(), 1u);
    EXPECT_EQ(sources.sysfs.begin()->first, "lo");
    EXPECT_EQ(availableInterface("lo", IPv4MethodReading::skipped), std::nullopt);
}

TEST(InterfaceEnumeration, MissingSourcesLeaveFieldsEmpty) {
    auto sources = laptop();
    sources.sysfs.clear();
    sources.defaultGateways.clear();
    sources.ipv4AddressStates.clear();
    const auto interfaces = interfacesFromSources(sources);
    ASSERT_EQ(interfaces.size(), 5U);
    for (const auto& adapter : interfaces) {
        EXPECT_EQ(adapter.kind, Kind::virtual_) << adapter.name;
        EXPECT_EQ(adapter.linkStatus, Link::unknown);
        EXPECT_FALSE(adapter.isConfiguredService);
        EXPECT_EQ(adapter.ipv4Gateway, std::nullopt);
        EXPECT_EQ(adapter.usesDHCP, std::nullopt);
    }
    EXPECT_TRUE(interfacesFromSources({}).empty());
}

TEST(InterfaceEnumeration, Order) {
    const auto adapter = [](std::string name, Kind kind, Transport transport, Link link,
                            std::vector<std::string> addresses = {}, bool service = true) {
        return ProfinetDCPNetworkInterface(std::move(name), std::nullopt, std::nullopt,
                                           "00:00:00:00:00:01", kind, transport, service, true,
                                           true, link, std::move(addresses));
    };
    // Each adapter sorts before the next.
    const std::vector<ProfinetDCPNetworkInterface> ordered = {
        adapter("eth9", Kind::physical, Transport::ethernet, Link::active),
        adapter("wlan0", Kind::physical, Transport::wifi, Link::active),
        adapter("eth3", Kind::physical, Transport::ethernet, Link::unknown),
        adapter("eth2", Kind::physical, Transport::ethernet, Link::inactive, {"10.0.0.1"}),
        adapter("eth1", Kind::physical, Transport::ethernet, Link::inactive),
        adapter("eth0", Kind::physical, Transport::ethernet, Link::inactive, {}, false),
        adapter("br2", Kind::virtual_, Transport::virtual_, Link::active),
        adapter("br10", Kind::virtual_, Transport::virtual_, Link::active),
    };
    for (std::size_t index = 0; index + 1 < ordered.size(); ++index) {
        EXPECT_TRUE(interfaceSortsBefore(ordered[index], ordered[index + 1])) << index;
        EXPECT_FALSE(interfaceSortsBefore(ordered[index + 1], ordered[index])) << index;
    }
    EXPECT_FALSE(interfaceSortsBefore(ordered[0], ordered[0]));
}

TEST(InterfaceEnumeration, LinkStatusAndTexts) {
    const std::pair<std::optional<std::string>, Link> states[] = {
        {"up", Link::active},
        {"down", Link::inactive},
        {"lowerlayerdown", Link::inactive},
        {"dormant", Link::inactive},
        {"notpresent", Link::inactive},
        {"unknown", Link::unknown},
        {"testing", Link::unknown},
        {std::nullopt, Link::unknown},
    };
    for (const auto& [state, status] : states) {
        EXPECT_EQ(linkStatus(state), status) << state.value_or("none");
    }

    const std::vector<uint8_t> mac = {0x00, 0x0E, 0x8C, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(macAddressText(mac), "00:0e:8c:ab:cd:ef");
    EXPECT_EQ(macAddressText(std::span(mac).first(4)), std::nullopt);
    EXPECT_EQ(ipv4AddressText(address(169, 254, 1, 2)), "169.254.1.2");
    EXPECT_EQ(ipv4AddressText(0), std::nullopt);
    EXPECT_EQ(ipv4AddressText(address(127, 3, 0, 1)), std::nullopt);

    const auto physical = sysfs(2, 1, true, "up");
    EXPECT_EQ(interfaceTransport("eth0", true, &physical), Transport::virtual_);
    EXPECT_EQ(interfaceTransport("eth0", false, &physical), Transport::ethernet);
    EXPECT_EQ(interfaceTransport("wlan0", false, nullptr), Transport::wifi);
    EXPECT_EQ(interfaceTransport("usb0", false, nullptr), Transport::unknown);
}

class SysfsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root =
            std::filesystem::temp_directory_path() / ("qlio-sysfs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "enp3s0");
        std::filesystem::create_directories(root / "wlp2s0" / "wireless");
        std::filesystem::create_directories(root / "veth0");
        write("enp3s0/ifindex", "2\n");
        write("enp3s0/type", "1\n");
        write("enp3s0/operstate", "up\n");
        write("enp3s0/ifalias", "  Plant floor \n");
        // The real link points into /sys/devices; it need not resolve here.
        std::filesystem::create_directory_symlink("../../devices/pci0000:00/0000:00:1f.6",
                                                  root / "enp3s0" / "device");
        write("wlp2s0/type", "1\n");
        std::filesystem::create_directory_symlink("../../devices/pci0000:00/0000:02:00.0",
                                                  root / "wlp2s0" / "device");
        write("veth0/ifindex", "17x\n");
        write("veth0/ifalias", "\n");
        write("veth0/operstate", "lowerlayerdown\n");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void write(const std::string& file, const std::string& content) {
        std::ofstream(root / file) << content;
    }

    std::filesystem::path root;
};

TEST_F(SysfsFixture, ReadsAdapterState) {
    EXPECT_EQ(readSysfsAdapterState(root, "enp3s0"),
              (SysfsAdapterState{2, 1, false, true, "Plant floor", "up"}));
    EXPECT_EQ(readSysfsAdapterState(root, "wlp2s0"),
              (SysfsAdapterState{std::nullopt, 1, true, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(readSysfsAdapterState(root, "veth0"),
              (SysfsAdapterState{std::nullopt, std::nullopt, false, false, std::nullopt,
                                 "lowerlayerdown"}));
    EXPECT_EQ(readSysfsAdapterState(root, "absent0"), SysfsAdapterState{});
    EXPECT_EQ(readSysfsAdapterState(root, ".."), SysfsAdapterState{});
    EXPECT_EQ(readSysfsAdapterState(root, "../qlio"), SysfsAdapterState{});
}

// An alias of another subnet added before the DHCP lease arrived is the kernel's first address;
// the lease is still the adapter's main address, the alias one of its further addresses.
TEST(InterfaceEnumeration, DHCPLeaseIsTheMainAddress) {
    InterfaceSources sources;
    sources.addresses = {
        link("eth0", running, {0x02, 0, 0, 0, 0, 1}),
        ipv4("eth0", running, address(10, 1, 0, 5), mask24),
        ipv4("eth0", running, address(192, 168, 0, 77), mask24),
        ipv4("eth0", running, address(10, 0, 0, 5), 0xFFFF0000),
    };
    sources.sysfs = {{"eth0", sysfs(2, 1, true, "up")}};
    sources.ipv4AddressStates = {{2, address(10, 1, 0, 5), false},
                                 {2, address(192, 168, 0, 77), true},
                                 {2, address(10, 0, 0, 5), false}};
    const auto interfaces = interfacesFromSources(sources);
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].ipv4Addresses,
              (std::vector<std::string>{"192.168.0.77", "10.0.0.5", "10.1.0.5"}));
    EXPECT_EQ(interfaces[0].primaryIPv4Address(), "192.168.0.77");
    EXPECT_EQ(interfaces[0].ipv4SubnetMask, "255.255.255.0");
    EXPECT_EQ(interfaces[0].usesDHCP, true);
}

// While the service's DHCP client manages an adapter its method is DHCP, with no lease yet: with
// no address at all, or with only a permanent further address.
TEST(InterfaceEnumeration, DHCPClientWithoutLeaseIsDHCP) {
    struct Case {
        const char* name;
        bool managed;
        bool withAlias;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"client, no address", true, false, true},
        {"client, further address", true, true, true},
        {"no client, manual address", false, true, false},
        {"no client, no address", false, false, std::nullopt},
    };
    for (const auto& testCase : cases) {
        InterfaceSources sources;
        sources.addresses = {link("eth0", running, {0x02, 0, 0, 0, 0, 1})};
        if (testCase.withAlias) {
            sources.addresses.push_back(ipv4("eth0", running, address(10, 98, 0, 5), mask24));
            sources.ipv4AddressStates = {{2, address(10, 98, 0, 5), false}};
        }
        sources.sysfs = {{"eth0", sysfs(2, 1, true, "up")}};
        if (testCase.managed) {
            sources.dhcpAdapters = {"eth0"};
        }
        const auto listed = interfacesFromSources(sources);
        ASSERT_EQ(listed.size(), 1u) << testCase.name;
        EXPECT_EQ(listed[0].usesDHCP, testCase.expected) << testCase.name;
        EXPECT_EQ(interfaceFromSources(sources, "eth0"), listed[0]) << testCase.name;
    }
}

// Where NetworkManager runs the adapter, its profile's IPv4 method tells the mode: DHCP in
// "auto" before a lease comes and after, static after a switch back to manual, also while the
// lease address is still on the adapter. Without its answer the addresses tell, as before.
TEST(InterfaceEnumeration, NetworkManagerMethodTellsDHCP) {
    struct Case {
        const char* name;
        std::optional<bool> networkManagerDHCP;
        bool withLease;
        bool withManualAddress;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"auto, lease", true, true, false, true},
        {"auto, no lease", true, false, false, true},
        {"auto, no lease, further address", true, false, true, true},
        {"manual, address", false, false, true, false},
        {"manual, lease address still on", false, true, false, false},
        {"no answer, lease", std::nullopt, true, false, true},
        {"no answer, no address", std::nullopt, false, false, std::nullopt},
    };
    for (const auto& testCase : cases) {
        InterfaceSources sources;
        sources.addresses = {link("eth0", running, {0x02, 0, 0, 0, 0, 1})};
        if (testCase.withLease) {
            sources.addresses.push_back(ipv4("eth0", running, address(192, 168, 0, 77), mask24));
            sources.ipv4AddressStates.push_back({2, address(192, 168, 0, 77), true});
        }
        if (testCase.withManualAddress) {
            sources.addresses.push_back(ipv4("eth0", running, address(10, 98, 0, 5), mask24));
            sources.ipv4AddressStates.push_back({2, address(10, 98, 0, 5), false});
        }
        sources.sysfs = {{"eth0", sysfs(2, 1, true, "up")}};
        if (testCase.networkManagerDHCP) {
            sources.networkManagerDHCP = {{"eth0", *testCase.networkManagerDHCP}};
        }
        const auto listed = interfacesFromSources(sources);
        ASSERT_EQ(listed.size(), 1u) << testCase.name;
        EXPECT_EQ(listed[0].usesDHCP, testCase.expected) << testCase.name;
        EXPECT_EQ(interfaceFromSources(sources, "eth0"), listed[0]) << testCase.name;
    }
}

TEST(InterfaceEnumeration, LabelledAddressBelongsToItsAdapter) {
    EXPECT_EQ(adapterNameOfEntry("eth0:1"), "eth0");
    EXPECT_EQ(adapterNameOfEntry("eth0"), "eth0");
    EXPECT_EQ(adapterNameOfEntry("eth0:backup"), "eth0");
}

// An address may be labelled with the name of an adapter that does not carry it; it is listed
// under that name, but the flags stay those of the adapter's own link, up or down.
TEST(InterfaceEnumeration, FlagsAreTheAdaptersOwn) {
    for (const uint32_t own : {uint32_t{0}, running}) {
        const uint32_t carrier = own == 0 ? running : 0;
        InterfaceSources sources;
        sources.addresses = {
            link("dn1", own, {0x02, 0, 0, 0, 0, 1}),
            link("dn", carrier, {0x02, 0, 0, 0, 0, 2}),
            ipv4("dn1", own, address(10, 7, 1, 1), mask24),
            ipv4("dn1:z", carrier, address(10, 7, 7, 7), mask24),
        };
        for (const auto& adapter : {interfaceFromSources(sources, "dn1"),
                                    std::optional(interfacesFromSources(sources).front())}) {
            ASSERT_TRUE(adapter);
            EXPECT_EQ(adapter->name, "dn1");
            EXPECT_EQ(adapter->ipv4Addresses, (std::vector<std::string>{"10.7.1.1", "10.7.7.7"}));
            EXPECT_EQ(adapter->isUp, own != 0);
            EXPECT_EQ(adapter->isRunning, own != 0);
        }
    }
}

// The reading of the adapter list against a kernel the test plays: the answers it gives, the
// readings they take and the pauses between them, on a clock of its own.
class ScriptedKernel final : public netlink::Transport {
public:
    using Datagram = std::vector<uint8_t>;
    struct Request {
        uint16_t type = 0;
        bool isDump = false;
        /// How many requests of this type and kind came before, this one included.
        int reading = 0;
        uint32_t sequence = 0;
        std::span<const uint8_t> body;
        /// The first request over a socket opened anew: its dump's parts end elsewhere.
        bool overNewSocket = false;
    };
    using Script = std::function<std::vector<Datagram>(const Request&)>;

    explicit ScriptedKernel(Script script) : script(std::move(script)) {}

    bool send(std::span<const uint8_t> message) override {
        Request request;
        std::memcpy(&request.type, message.data() + 4, 2);
        uint16_t flags = 0;
        std::memcpy(&flags, message.data() + 6, 2);
        request.isDump = (flags & NLM_F_DUMP) == NLM_F_DUMP;
        std::memcpy(&request.sequence, message.data() + 8, 4);
        request.reading = ++readings[{request.type, request.isDump}];
        request.body = message.subspan(16);
        request.overNewSocket = std::exchange(newSocket, false);
        answering = {request.type, request.reading};
        for (auto& datagram : script(request)) {
            queued.push_back(std::move(datagram));
        }
        return true;
    }
    std::optional<std::size_t> nextLength(int64_t deadline) override {
        if (queued.empty()) {
            clock = std::max(clock, deadline);
            return std::nullopt;
        }
        return queued.front().size();
    }
    // As the kernel does, a datagram larger than the buffer loses what does not fit.
    std::optional<std::size_t> take(std::span<uint8_t> buffer) override {
        const auto datagram = std::move(queued.front());
        queued.pop_front();
        if (datagramTime) {
            clock += datagramTime(answering.first, answering.second);
        }
        std::memcpy(buffer.data(), datagram.data(), std::min(buffer.size(), datagram.size()));
        return datagram.size();
    }
    void reopen() override {
        abandoned += queued.empty() ? 0 : 1;
        queued.clear();
        newSocket = true;
    }
    int64_t now() override { return clock; }
    void pause(int64_t milliseconds) override {
        pauses.push_back(milliseconds);
        clock += milliseconds;
    }

    int dumps(uint16_t type) const {
        const auto found = readings.find({type, true});
        return found == readings.end() ? 0 : found->second;
    }
    std::vector<int64_t> pauses;
    /// Answers given up with datagrams still queued.
    int abandoned = 0;
    /// How long taking one datagram of the answer to this request type and reading lasts.
    std::function<int64_t(uint16_t, int)> datagramTime;

private:
    Script script;
    std::pair<uint16_t, int> answering;
    std::map<std::pair<uint16_t, bool>, int> readings;
    std::deque<Datagram> queued;
    int64_t clock = 0;
    bool newSocket = false;
};

// Netlink numbers in the host's order, addresses in network order.
template <class Number> void appendHost(std::vector<uint8_t>& bytes, Number value) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}
void appendAttribute(std::vector<uint8_t>& bytes, uint16_t type, std::span<const uint8_t> value) {
    appendHost(bytes, static_cast<uint16_t>(4 + value.size()));
    appendHost(bytes, type);
    bytes.insert(bytes.end(), value.begin(), value.end());
    bytes.resize((bytes.size() + 3) & ~std::size_t{3}, 0);
}
void appendText(std::vector<uint8_t>& bytes, uint16_t type, const std::string& text) {
    std::vector<uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    appendAttribute(bytes, type, value);
}
std::vector<uint8_t> networkOrder(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

struct Message {
    uint16_t type = 0;
    std::vector<uint8_t> payload;
    bool interrupted = false;
};

ScriptedKernel::Datagram datagram(const std::vector<Message>& messages, uint32_t sequence) {
    ScriptedKernel::Datagram bytes;
    for (const auto& message : messages) {
        appendHost(bytes, static_cast<uint32_t>(16 + message.payload.size()));
        appendHost(bytes, message.type);
        appendHost(bytes, static_cast<uint16_t>(NLM_F_MULTI |
                                                (message.interrupted ? NLM_F_DUMP_INTR : 0)));
        appendHost(bytes, sequence);
        appendHost(bytes, uint32_t{0});
        bytes.insert(bytes.end(), message.payload.begin(), message.payload.end());
    }
    return bytes;
}

Message done() {
    return {NLMSG_DONE, std::vector<uint8_t>(4, 0)};
}

// An Ethernet link that is up and running; `filler` bytes of alternative names make it large.
Message linkMessage(int index, const std::string& name, uint8_t macByte, std::size_t filler = 0) {
    std::vector<uint8_t> payload{AF_UNSPEC, 0};
    appendHost(payload, uint16_t{ARPHRD_ETHER});
    appendHost(payload, static_cast<int32_t>(index));
    appendHost(payload, running);
    appendHost(payload, uint32_t{0});
    appendText(payload, IFLA_IFNAME, name);
    appendAttribute(payload, IFLA_ADDRESS, std::vector<uint8_t>{0x02, 0, 0x5e, 0, 0, macByte});
    for (std::size_t left = filler; left > 0;) {
        const auto part = std::min<std::size_t>(left, 60000);
        appendAttribute(payload, IFLA_PROP_LIST, std::vector<uint8_t>(part, 'x'));
        left -= part;
    }
    return {RTM_NEWLINK, std::move(payload)};
}

Message addressMessage(int index, uint32_t ip, bool interrupted = false) {
    std::vector<uint8_t> payload{AF_INET, 24, IFA_F_PERMANENT, 0};
    appendHost(payload, static_cast<uint32_t>(index));
    appendAttribute(payload, IFA_ADDRESS, networkOrder(ip));
    appendAttribute(payload, IFA_LOCAL, networkOrder(ip));
    return {RTM_NEWADDR, std::move(payload), interrupted};
}

Message gatewayMessage(int index, uint32_t gateway) {
    std::vector<uint8_t> payload{AF_INET, 0, 0, 0, RT_TABLE_MAIN, RTPROT_STATIC, 0, RTN_UNICAST};
    appendHost(payload, uint32_t{0});
    appendAttribute(payload, RTA_GATEWAY, networkOrder(gateway));
    std::vector<uint8_t> outputIndex;
    appendHost(outputIndex, static_cast<uint32_t>(index));
    appendAttribute(payload, RTA_OIF, outputIndex);
    return {RTM_NEWROUTE, std::move(payload)};
}

const ProfinetDCPNetworkInterface* named(const std::vector<ProfinetDCPNetworkInterface>& interfaces,
                                         const std::string& name) {
    const auto found = std::find_if(interfaces.begin(), interfaces.end(),
                                    [&](const auto& adapter) { return adapter.name == name; });
    return found == interfaces.end() ? nullptr : &*found;
}

// The index a link request asks for (struct ifinfomsg).
int requestedIndex(const ScriptedKernel::Request& request) {
    int32_t index = 0;
    std::memcpy(&index, request.body.data() + 4, 4);
    return index;
}

// A host where neither the service's DHCP client nor NetworkManager runs, told by fixtures: the
// tests read neither the service's records nor its NetworkManager state, and start no nmcli.
IPv4MethodSources hostWithoutMethodSources() {
    IPv4MethodSources sources;
    sources.dhcpClients = DHCPClientRecords("/nonexistent", "dhcp", 0);
    sources.networkManager.deviceStateDirectory = "/nonexistent";
    sources.networkManager.nmcli = [](const std::vector<std::string>&, std::chrono::milliseconds) {
        ADD_FAILURE() << "nmcli started";
        return std::optional<std::string>();
    };
    return sources;
}

// Six adapters a0..a5 (index 10..15), each with one address 10.0.<n>.1; a0 has a gateway.
constexpr int adapterCount = 6;
uint32_t ownAddress(int adapter) {
    return address(10, 0, static_cast<uint8_t>(adapter), 1);
}

struct ListCase {
    const char* name;
    // Link records larger than a part of a dump, each larger than the one before, in a
    // datagram of its own.
    bool growingLinks = false;
    // Readings of the address dump the kernel marks interrupted before one that is not; in
    // them a4's address is missing and a0's twice.
    int interruptedReadings = 0;
    std::chrono::milliseconds retryTime = netlink::Connection::listRetryTime;
    // The interrupted readings miss a4's address and a2's in turn, each at a part boundary.
    bool missingInTurn = false;
    // How long each datagram of the address dump takes from the second reading on.
    int64_t slowDatagram = 0;
    // The interrupted readings miss a4's address over a socket used before, as the kernel's
    // parts end at the same record each time, and a2's over a new one, whose parts end
    // elsewhere.
    bool missingBySocket = false;
};

std::vector<ScriptedKernel::Datagram> sixAdapters(const ListCase& testCase,
                                                  const ScriptedKernel::Request& request) {
    if (request.type == RTM_GETLINK && !request.isDump) {
        const int adapter = requestedIndex(request) - 10;
        if (adapter < 0 || adapter >= adapterCount) {
            return {datagram({{NLMSG_ERROR, std::vector<uint8_t>(20, 0xff)}}, request.sequence)};
        }
        return {datagram({linkMessage(10 + adapter, "a" + std::to_string(adapter),
                                      static_cast<uint8_t>(adapter))},
                         request.sequence)};
    }
    if (request.type == RTM_GETLINK) {
        std::vector<ScriptedKernel::Datagram> parts;
        std::vector<Message> messages;
        for (int adapter = 0; adapter < adapterCount; ++adapter) {
            const std::size_t filler =
                testCase.growingLinks ? 33000 + 2000 * static_cast<std::size_t>(adapter) : 0;
            messages.push_back(linkMessage(10 + adapter, "a" + std::to_string(adapter),
                                           static_cast<uint8_t>(adapter), filler));
            if (testCase.growingLinks) {
                parts.push_back(datagram(messages, request.sequence));
                messages.clear();
            }
        }
        messages.push_back(done());
        parts.push_back(datagram(messages, request.sequence));
        return parts;
    }
    if (request.type == RTM_GETADDR) {
        const bool interrupted = request.reading <= testCase.interruptedReadings;
        const bool turn = testCase.missingBySocket
                              ? request.overNewSocket
                              : testCase.missingInTurn && request.reading % 2 == 0;
        const int missing = turn ? 2 : 4;
        std::vector<Message> first{addressMessage(10, ownAddress(0))};
        std::vector<Message> second;
        for (int adapter = interrupted ? 0 : 1; adapter < adapterCount; ++adapter) {
            if (!(interrupted && adapter == missing)) {
                second.push_back(addressMessage(10 + adapter, ownAddress(adapter), interrupted));
            }
        }
        second.push_back(done());
        return {datagram(first, request.sequence), datagram(second, request.sequence)};
    }
    if (request.type == RTM_GETROUTE) {
        return {datagram({gatewayMessage(10, address(10, 0, 0, 254)), done()}, request.sequence)};
    }
    return {};
}

TEST(InterfaceReading, WholeListThroughLargeRecordsAndInterruptedDumps) {
    const ListCase cases[] = {
        {"plain"},
        {"growing link records", true},
        {"five interrupted readings", false, 5},
        {"both", true, 5},
        // Changes without end: the last reading is kept when the retry time is up, with every
        // adapter in it.
        {"interrupted for ever", false, 1000, netlink::Connection::lookUpRetryTime},
        // Time for two readings only (the second starts after a pause of 1 ms, and another
        // would end after 3 ms), each missing another address that stays: both are kept.
        {"two interrupted readings missing different addresses", false, 1000,
         std::chrono::milliseconds(3), true},
        // The second reading is still under way when the retry time is up: it is given up after
        // its first part, and the first reading (without a4's address) is kept with what the
        // second read so far.
        {"reading under way at the end of the retry time", false, 1000,
         netlink::Connection::lookUpRetryTime, true, 300},
        // Changes without end at the same part boundary: every other reading goes over a new
        // socket, so the readings kept together miss no address.
        {"interrupted for ever at one boundary", false, 1000, netlink::Connection::lookUpRetryTime,
         false, 0, true},
    };
    for (const auto& testCase : cases) {
        auto owned = std::make_unique<ScriptedKernel>(
            [&](const ScriptedKernel::Request& request) { return sixAdapters(testCase, request); });
        auto& kernel = *owned;
        kernel.datagramTime = [&](uint16_t type, int reading) -> int64_t {
            return type == RTM_GETADDR && reading > 1 ? testCase.slowDatagram : 0;
        };
        netlink::Connection connection(testCase.retryTime, std::move(owned));
        const auto interfaces =
            interfacesFromSources(readInterfaceSources(connection, "/nonexistent", hostWithoutMethodSources()));

        ASSERT_EQ(interfaces.size(), std::size_t{adapterCount}) << testCase.name;
        const bool keptInterrupted = testCase.interruptedReadings == 1000;
        // Only where every reading kept misses a4's address is it missing.
        const bool a4Missing = keptInterrupted && !testCase.missingBySocket &&
                               (!testCase.missingInTurn || testCase.slowDatagram > 0);
        for (int adapter = 0; adapter < adapterCount; ++adapter) {
            const auto* record = named(interfaces, "a" + std::to_string(adapter));
            ASSERT_NE(record, nullptr) << testCase.name << " a" << adapter;
            EXPECT_EQ(record->macAddress, "02:00:5e:00:00:0" + std::to_string(adapter));
            const auto expected =
                a4Missing && adapter == 4
                    ? std::vector<std::string>{}
                    : std::vector<std::string>{*ipv4AddressText(ownAddress(adapter))};
            EXPECT_EQ(record->ipv4Addresses, expected) << testCase.name << " a" << adapter;
            EXPECT_EQ(record->ipv4Gateway,
                      adapter == 0 ? std::optional<std::string>("10.0.0.254") : std::nullopt);
        }
        // A large record costs no reading; an interrupted one is read again after a pause that
        // grows, within the retry time. The links are read once more after the addresses.
        EXPECT_EQ(kernel.dumps(RTM_GETLINK), 2) << testCase.name;
        if (testCase.missingInTurn) {
            // Given up at the end of the retry time, or not started where it could not end by it.
            EXPECT_EQ(kernel.dumps(RTM_GETADDR), 2) << testCase.name;
            EXPECT_EQ(kernel.abandoned, testCase.slowDatagram > 0 ? 1 : 0) << testCase.name;
            EXPECT_LE(kernel.now(), testCase.retryTime.count() + testCase.slowDatagram)
                << testCase.name;
        } else if (keptInterrupted) {
            EXPECT_LE(kernel.now(), testCase.retryTime.count()) << testCase.name;
            EXPECT_GT(kernel.dumps(RTM_GETADDR), 10) << testCase.name;
        } else {
            EXPECT_EQ(kernel.dumps(RTM_GETADDR), testCase.interruptedReadings + 1);
            const std::vector<int64_t> growing{1, 2, 4, 8, 16};
            EXPECT_EQ(kernel.pauses,
                      testCase.interruptedReadings == 5 ? growing : std::vector<int64_t>{})
                << testCase.name;
        }
    }
}

// d0 (index 5, MAC ..:05) is deleted and made anew (index 7, MAC ..:07, gateway 10.5.0.254)
// after the first link dump: the address dump then lists the new one's address. e0 stays.
std::vector<ScriptedKernel::Datagram> madeAnew(int rereadings,
                                               const ScriptedKernel::Request& request) {
    if (request.type == RTM_GETLINK && !request.isDump) {
        if (requestedIndex(request) != 7) {
            return {datagram({{NLMSG_ERROR, std::vector<uint8_t>(20, 0xff)}}, request.sequence)};
        }
        return {datagram({linkMessage(7, "d0", 0x07)}, request.sequence)};
    }
    if (request.type == RTM_GETLINK) {
        const bool old = request.reading <= rereadings + 1;
        return {datagram({linkMessage(2, "e0", 0x02),
                          old ? linkMessage(5, "d0", 0x05) : linkMessage(7, "d0", 0x07), done()},
                         request.sequence)};
    }
    if (request.type == RTM_GETADDR) {
        return {datagram({addressMessage(2, address(10, 2, 0, 1)),
                          addressMessage(7, address(10, 5, 0, 1)), done()},
                         request.sequence)};
    }
    if (request.type == RTM_GETROUTE) {
        return {datagram({gatewayMessage(7, address(10, 5, 0, 254)), done()}, request.sequence)};
    }
    return {};
}

TEST(InterfaceReading, AdapterMadeAnewBetweenDumpsIsNeverMixed) {
    // Read again after a pause: d0 is the new adapter, whole. Disagreeing until the retry time
    // is up: d0 is left out, e0 stays.
    for (const bool disagreesForEver : {false, true}) {
        auto kernel = std::make_unique<ScriptedKernel>([&](const ScriptedKernel::Request& request) {
            return madeAnew(disagreesForEver ? 1'000'000 : 0, request);
        });
        auto& played = *kernel;
        netlink::Connection connection(netlink::Connection::lookUpRetryTime, std::move(kernel));
        const auto interfaces =
            interfacesFromSources(readInterfaceSources(connection, "/nonexistent", hostWithoutMethodSources()));
        const auto* e0 = named(interfaces, "e0");
        ASSERT_NE(e0, nullptr);
        EXPECT_EQ(e0->ipv4Addresses, std::vector<std::string>{"10.2.0.1"});
        const auto* d0 = named(interfaces, "d0");
        if (disagreesForEver) {
            EXPECT_EQ(d0, nullptr);
            EXPECT_GT(played.dumps(RTM_GETLINK), 10);
            EXPECT_LE(played.now(), netlink::Connection::lookUpRetryTime.count());
            continue;
        }
        // Two readings, each reading the links before and after the gateways and addresses.
        EXPECT_EQ(played.dumps(RTM_GETLINK), 4);
        EXPECT_EQ(played.pauses, std::vector<int64_t>{1});
        ASSERT_NE(d0, nullptr);
        EXPECT_EQ(d0->macAddress, "02:00:5e:00:00:07");
        EXPECT_EQ(d0->ipv4Addresses, std::vector<std::string>{"10.5.0.1"});
        EXPECT_EQ(d0->ipv4Gateway, "10.5.0.254");
        EXPECT_EQ(d0->usesDHCP, false);
    }
}

// The look-up of a0 while its addresses change without end and the route dump is slow: the
// route dump comes first and the address readings are given up when the window is up, so the
// reading ends by the window (and the one datagram under way), and only the link, asked for
// once more, follows it. Where NetworkManager names a profile for a0, nmcli answers while the
// addresses are read.
TEST(InterfaceReading, LookUpEndsByItsWindow) {
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "NetworkManager" : "no NetworkManager");
        const ListCase changing{"changing", false, 1'000'000};
        auto owned =
            std::make_unique<ScriptedKernel>([&](const ScriptedKernel::Request& request) {
                return sixAdapters(changing, request);
            });
        auto& kernel = *owned;
        constexpr int64_t routeDatagramTime = 40;
        constexpr int64_t addressDatagramTime = 5;
        constexpr int64_t linkDatagramTime = 1;
        kernel.datagramTime = [&](uint16_t type, int) -> int64_t {
            return type == RTM_GETROUTE  ? routeDatagramTime
                   : type == RTM_GETLINK ? linkDatagramTime
                                         : addressDatagramTime;
        };
        netlink::Connection connection(netlink::Connection::lookUpRetryTime, std::move(owned));

        const auto directory =
            std::filesystem::temp_directory_path() / ("qm-lookup-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        if (managed) {
            std::ofstream(directory / "10") << "[device]\nmanaged=true\nconnection-uuid=u-a0\n";
        }
        auto methodSources = hostWithoutMethodSources();
        methodSources.networkManager.deviceStateDirectory = directory;
        std::atomic<int> asked{0};
        methodSources.networkManager.nmcli = [&](const std::vector<std::string>& arguments,
                                                 std::chrono::milliseconds) {
            ++asked;
            EXPECT_EQ(arguments.back(), "u-a0");
            return std::optional<std::string>("auto\na0\n");
        };
        const netlink::LinkState a0{10, "a0", ARPHRD_ETHER, running,
                                    std::vector<uint8_t>{0x02, 0, 0x5e, 0, 0, 0}};
        const auto sources = readAdapterSources(connection, a0, "/nonexistent",
                                                IPv4MethodReading::read, methodSources);
        std::filesystem::remove_all(directory);

        EXPECT_LE(kernel.now(), netlink::Connection::lookUpRetryTime.count() + addressDatagramTime +
                                    linkDatagramTime);
        EXPECT_GT(kernel.dumps(RTM_GETADDR), 5);
        EXPECT_EQ(kernel.dumps(RTM_GETROUTE), 1);
        const auto record = interfaceFromSources(sources, "a0");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->ipv4Addresses, std::vector<std::string>{"10.0.0.1"});
        EXPECT_EQ(record->ipv4Gateway, "10.0.0.254");
        EXPECT_EQ(asked, managed ? 1 : 0);
        EXPECT_EQ(record->usesDHCP, managed);
    }
}

} // namespace
} // namespace profinet::ProfinetDCPBPFScanner
