// The configurator of the computer's own IPv4 settings on real adapters: veth pairs in network
// namespaces of the test's own, with the rtnetlink backend and ISC dhclient against dnsmasq in
// the plant namespace. Nothing here touches the machine's own adapters or files.

#include "hostnetwork/ProfinetMacOSNetworkConfigurator.hpp"
#include "hostnetwork/ProfinetNetlinkHostNetworkBackend.hpp"
#include "lab/LabNamespace.hpp"
#include "lab/LabPlant.hpp"
#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/InterfaceEnumeration.hpp"
#include "platform/linux/ProcessHandle.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace profinet {
namespace {

namespace configurator = ProfinetMacOSNetworkConfigurator;
using Mode = ProfinetNetworkInterfaceIPv4Mode;
using AddressList = std::vector<ProfinetIPv4AddressConfiguration>;
using Reply =
    tl::expected<ProfinetNetworkInterfaceIPv4Reply, ProfinetMacOSNetworkConfiguratorError>;

// getenv returns null for an unset variable, and a std::string must not be built from a null
// pointer, so that case becomes an empty string; labSettings then asks for the script as
// "/vantorel-dhcp-script".
std::string binDirectory() {
    const char* directory = std::getenv("QUILLMONT_BIN_DIR");
    return directory ? directory : "";
}

// A state directory of the test's own.
std::filesystem::path scratchDirectory(const std::string& prefix) {
    // The counter is shared by all prefixes and separates the calls within one process, the
    // process id separates test programs running side by side. In process 4711 the first two calls
    // give "qmhost-state-4711-0" and "qmnodhcp-state-4711-1".
    static std::atomic<int> counter{0};
    auto path = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a directory of the same name may be left from an earlier run. It
    // is emptied first, or old pid and lease files would be found as if this test had written
    // them.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Sets just the two values that differ for a test, the state directory and the client script from
// the build; the other settings keep their defaults.
ProfinetHostNetworkSettings labSettings(const std::filesystem::path& stateDirectory) {
    ProfinetHostNetworkSettings settings;
    settings.stateDirectory = stateDirectory;
    settings.dhcpClientScript = binDirectory() + "/vantorel-dhcp-script";
    return settings;
}

// Applies the command as the service does: the adapter's record freshly read, then the
// configurator with the rtnetlink backend, all inside the namespace.
Reply applyIn(const std::string& namespaceFile, const ProfinetNetworkInterfaceIPv4Command& command,
              const std::string& adapterName, const ProfinetHostNetworkSettings& settings) {
    // Both the adapter list and the backend belong inside the lambda: a netlink socket is bound to
    // the network namespace of the thread that opens it, so opened outside it would show and
    // change the adapters of the caller's namespace.
    return lab::insideNetworkNamespace(namespaceFile, [&]() -> Reply {
        for (const auto& adapter : ProfinetDCPBPFScanner::availableInterfaces()) {
            if (adapter.name == adapterName) {
                ProfinetNetlinkHostNetworkBackend backend(settings);
                return configurator::applyInterfaceIPv4(command, adapter, backend, settings);
            }
        }
        // An adapter that is not there is a mistake in the test's setup, so it is thrown rather
        // than returned as a Reply, where it could pass for a refusal by the configurator.
        // BadInputChangesNothing therefore goes round this helper for its unknown adapter names.
        throw std::runtime_error("no adapter " + adapterName);
    });
}

std::optional<ProfinetDCPNetworkInterface> recordIn(const std::string& namespaceFile,
                                                    const std::string& adapterName) {
    // Reads the record from the full adapter list, not by the look-up of a single name, so that
    // the tests can hold the two ways against each other. A missing adapter gives nullopt, which
    // callers assert on before using the record.
    return lab::insideNetworkNamespace(
        namespaceFile, [&]() -> std::optional<ProfinetDCPNetworkInterface> {
            for (const auto& adapter : ProfinetDCPBPFScanner::availableInterfaces()) {
                if (adapter.name == adapterName) {
                    return adapter;
                }
            }
            return std::nullopt;
        });
}

struct Address {
    std::string text; // "10.0.0.5/24"
    bool permanent = true;
    bool operator<(const Address& other) const { return text < other.text; }
    // Equality also covers permanence, unlike the ordering above. Comparing two lists from
    // addressesOf therefore notices a manual address that came back with a lifetime, and, as they
    // are vectors, a changed order as well.
    bool operator==(const Address&) const = default;
};

// The adapter's IPv4 addresses as `ip -j address` reports them, in the kernel's order.
std::vector<Address> addressesOf(const std::string& namespaceName, const std::string& adapter) {
    const auto [status, output] =
        lab::runCommand("ip -n " + namespaceName + " -j -4 address show dev " + adapter);
    std::vector<Address> result;
    // A failed ip call, for instance for an unknown adapter, gives the same empty list as an
    // adapter without addresses; callers cannot tell the two apart.
    if (status != 0) {
        return result;
    }
    for (const auto& link : nlohmann::json::parse(output, nullptr, false)) {
        // Missing keys fall back to defaults instead of throwing: an entry without addr_info has
        // no addresses, and an address without a lifetime counts as not permanent, because 0
        // differs from the value ip prints for an infinite one.
        for (const auto& address : link.value("addr_info", nlohmann::json::array())) {
            // ip prints an infinite lifetime as 4294967295.
            result.push_back(
                {address.value("local", "") + "/" + std::to_string(address.value("prefixlen", 0)),
                 address.value("valid_life_time", 0ULL) == 4294967295ULL});
        }
    }
    return result;
}

std::set<std::string> addressTexts(const std::vector<Address>& addresses) {
    std::set<std::string> texts;
    for (const auto& address : addresses) {
        texts.insert(address.text);
    }
    return texts;
}

// "<gateway> <device> <metric>" of every default route.
std::set<std::string> defaultRoutesOf(const std::string& namespaceName) {
    const auto [status, output] =
        lab::runCommand("ip -n " + namespaceName + " -j -4 route show default");
    std::set<std::string> routes;
    if (status != 0) {
        return routes;
    }
    for (const auto& route : nlohmann::json::parse(output, nullptr, false)) {
        routes.insert(route.value("gateway", "") + " " + route.value("dev", "") + " " +
                      std::to_string(route.value("metric", 0)));
    }
    return routes;
}

int indexOf(const std::string& namespaceName, const std::string& adapter) {
    const auto [status, output] =
        lab::runCommand("ip -n " + namespaceName + " -j link show dev " + adapter);
    const auto links = nlohmann::json::parse(output, nullptr, false);
    // Parsing runs before the status is looked at, with exceptions off, so the output of a failed
    // call becomes a discarded value that is_array turns away. The result is then 0, an index the
    // kernel gives to no adapter.
    return status == 0 && links.is_array() && !links.empty() ? links[0].value("ifindex", 0) : 0;
}

// Reads to the end of the stream instead of asking for the size, because files under /proc report
// a size of zero. A file that cannot be opened gives an empty string, and the NUL bytes between
// the arguments in a cmdline file are kept.
std::string fileContent(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Aliases left out travel as nullopt, not as an empty list. The tests below expect such a command
// to remove the aliases the adapter has, for static settings and for DHCP alike.
ProfinetNetworkInterfaceIPv4Command command(std::string adapter, std::optional<Mode> mode,
                                            std::string ip, std::string mask, std::string gateway,
                                            std::optional<AddressList> aliases = std::nullopt) {
    return {std::move(adapter), mode, std::move(ip), std::move(mask), std::move(gateway),
            std::move(aliases)};
}

TEST(HostIPv4ConfiguratorLab, StaticSettingsEndToEnd) {
    lab::LabNamespace scratch("qmhost");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add hc0 type veth peer name hc1"));
    ASSERT_TRUE(scratch.ip("link set hc0 up") && scratch.ip("link set hc1 up"));
    // An address that the wanted settings do not contain: it has to be gone afterwards, which
    // shows that the settings replace what was there instead of adding to it.
    ASSERT_TRUE(scratch.ip("address add 192.168.50.2/24 dev hc0"));
    // The computer's own default route through another adapter, which must stay as it is.
    ASSERT_TRUE(scratch.ip("address add 10.40.0.2/24 dev hc1"));
    // The address on hc1 and the link being up come first, since the kernel refuses a gateway it
    // cannot reach directly. Without a metric this route has metric 0 and so does not collide with
    // the one expected for hc0.
    ASSERT_TRUE(scratch.ip("route add default via 10.40.0.1 dev hc1"));
    const auto namespaceFile = "/run/netns/" + scratch.name();
    const auto state = scratchDirectory("qmhost-state");
    const auto settings = labSettings(state);
    // The expected metric depends on the index the kernel gave the adapter, so it can be worked
    // out only after the link exists, and the index has to be read in the same namespace.
    const auto metric = std::to_string(hostRouteMetric(indexOf(scratch.name(), "hc0")));

    const auto wanted =
        command("hc0", Mode::staticIPv4, "10.30.0.5", "255.255.255.0", "10.30.0.1",
                AddressList{{"10.31.0.5", "255.255.0.0"}, {"10.30.0.6", "255.255.255.0"}});
    const auto reply = applyIn(namespaceFile, wanted, "hc0", settings);
    ASSERT_TRUE(reply) << reply.error().errorDescription();
    EXPECT_TRUE(reply->changed);
    EXPECT_EQ(reply->interface.ipv4Addresses,
              (std::vector<std::string>{"10.30.0.5", "10.31.0.5", "10.30.0.6"}));
    EXPECT_EQ(reply->interface.ipv4Gateway, "10.30.0.1");
    EXPECT_EQ(reply->interface.usesDHCP, false);

    auto addresses = addressesOf(scratch.name(), "hc0");
    ASSERT_FALSE(addresses.empty());
    // The kernel lists the addresses of a subnet in the order in which they were added, the first
    // as primary and the later ones as secondary. The main address in front therefore shows that
    // it was written before 10.30.0.6.
    EXPECT_EQ(addresses.front(), (Address{"10.30.0.5/24", true}));
    EXPECT_EQ(addressTexts(addresses),
              (std::set<std::string>{"10.30.0.5/24", "10.31.0.5/16", "10.30.0.6/24"}));
    for (const auto& address : addresses) {
        EXPECT_TRUE(address.permanent) << address.text;
    }
    EXPECT_EQ(defaultRoutesOf(scratch.name()),
              (std::set<std::string>{"10.30.0.1 hc0 " + metric, "10.40.0.1 hc1 0"}));

    // The same settings again: nothing to change.
    const auto again = applyIn(namespaceFile, wanted, "hc0", settings);
    ASSERT_TRUE(again) << again.error().errorDescription();
    EXPECT_FALSE(again->changed);
    // Compares with the full list from before, order and permanence included, so a removal and
    // renewed adding of the same addresses in another order would show here even if the reply
    // claimed no change.
    EXPECT_EQ(addressesOf(scratch.name(), "hc0"), addresses);

    // No gateway and no aliases: the adapter's default route goes, the other one stays.
    const auto plain = applyIn(
        namespaceFile, command("hc0", std::nullopt, "10.30.0.5", "255.255.255.0", "0.0.0.0"), "hc0",
        settings);
    ASSERT_TRUE(plain) << plain.error().errorDescription();
    EXPECT_TRUE(plain->changed);
    EXPECT_EQ(addressTexts(addressesOf(scratch.name(), "hc0")),
              std::set<std::string>{"10.30.0.5/24"});
    EXPECT_EQ(defaultRoutesOf(scratch.name()), std::set<std::string>{"10.40.0.1 hc1 0"});
    std::filesystem::remove_all(state);
}

// Another adapter's default route with exactly this adapter's metric: the configurator refuses
// to replace it, reports the kernel's refusal and puts the adapter's previous settings back.
TEST(HostIPv4ConfiguratorLab, AFailedWriteRestoresThePreviousSettings) {
    lab::LabNamespace scratch("qmhostfail");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add hf0 type veth peer name hf1"));
    ASSERT_TRUE(scratch.ip("link set hf0 up") && scratch.ip("link set hf1 up"));
    ASSERT_TRUE(scratch.ip("address add 192.168.50.2/24 dev hf0"));
    ASSERT_TRUE(scratch.ip("address add 10.40.0.2/24 dev hf1"));
    const auto metric = std::to_string(hostRouteMetric(indexOf(scratch.name(), "hf0")));
    // The kernel tells IPv4 routes to the same destination apart by their metric. With this route
    // in place, adding a default route through hf0 with the same metric fails with EEXIST, which
    // gives the test a refusal it can count on.
    ASSERT_TRUE(scratch.ip("route add default via 10.40.0.1 dev hf1 metric " + metric));
    const auto namespaceFile = "/run/netns/" + scratch.name();
    const auto state = scratchDirectory("qmhost-state");
    const auto settings = labSettings(state);
    const auto before = addressesOf(scratch.name(), "hf0");

    const auto reply = applyIn(namespaceFile,
                               command("hf0", Mode::staticIPv4, "10.30.0.5", "255.255.255.0",
                                       "10.30.0.1", AddressList{{"10.31.0.5", "255.255.0.0"}}),
                               "hf0", settings);
    ASSERT_FALSE(reply);
    // The end of the text is the system's wording for EEXIST, so the kernel's reason reaches the
    // caller behind the configurator's own sentence.
    EXPECT_EQ(reply.error().errorDescription(),
              "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: File exists");
    EXPECT_EQ(addressesOf(scratch.name(), "hf0"), before);
    EXPECT_EQ(defaultRoutesOf(scratch.name()), std::set<std::string>{"10.40.0.1 hf1 " + metric});
    std::filesystem::remove_all(state);
}

TEST(HostIPv4ConfiguratorLab, BadInputChangesNothing) {
    lab::LabNamespace scratch("qmhostbad");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add hb0 type veth peer name hb1"));
    ASSERT_TRUE(scratch.ip("link set hb0 up") && scratch.ip("link set hb1 up"));
    ASSERT_TRUE(scratch.ip("address add 192.168.50.2/24 dev hb0"));
    const auto namespaceFile = "/run/netns/" + scratch.name();
    const auto state = scratchDirectory("qmhost-state");
    const auto settings = labSettings(state);
    const auto before = addressesOf(scratch.name(), "hb0");

    // One record of the real adapter serves all the cases, also those whose command names another
    // one. What is tested is thus how the configurator judges the command, not how an adapter is
    // found.
    const auto record = recordIn(namespaceFile, "hb0");
    ASSERT_TRUE(record);
    const struct {
        ProfinetNetworkInterfaceIPv4Command command;
        std::string text;
    } cases[] = {
        {command("hb9", Mode::staticIPv4, "10.30.0.5", "255.255.255.0", "0.0.0.0"),
         "Die Netzwerkschnittstelle hb9 ist nicht verfügbar."},
        {command("-hb0", Mode::staticIPv4, "10.30.0.5", "255.255.255.0", "0.0.0.0"),
         "Die Netzwerkschnittstelle -hb0 ist nicht verfügbar."},
        {command("hb0", Mode::staticIPv4, "10.30.0.500", "255.255.255.0", "0.0.0.0"),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige IPv4-Adresse "
         "10.30.0.500/255.255.255.0"},
        {command("hb0", Mode::dhcp, "", "", "", AddressList{{"10.1.0.1", "255.0.255.0"}}),
         "Die IPv4-Aliase konnten nicht angewendet werden: ungültige IPv4-Adresse "
         "10.1.0.1/255.0.255.0"},
    };
    for (const auto& testCase : cases) {
        // Calls the configurator directly, since applyIn would throw for hb9 and -hb0 before the
        // configurator saw the command.
        const auto reply = lab::insideNetworkNamespace(namespaceFile, [&] {
            ProfinetNetlinkHostNetworkBackend backend(settings);
            return configurator::applyInterfaceIPv4(testCase.command, *record, backend, settings);
        });
        ASSERT_FALSE(reply) << testCase.text;
        EXPECT_EQ(reply.error().errorDescription(), testCase.text);
        // Checked after each case rather than once at the end, so that a failure points to the
        // input that changed something.
        EXPECT_EQ(addressesOf(scratch.name(), "hb0"), before);
    }
    std::filesystem::remove_all(state);
}

// Another tool gave the adapter more further addresses than any change may add: it can still be
// set to one address, but no change leaves it more than it carries.
TEST(HostIPv4ConfiguratorLab, AnAdapterBeyondTheAliasBoundShrinksButDoesNotGrow) {
    lab::LabNamespace scratch("qmhostmany");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add hm0 type veth peer name hm1"));
    ASSERT_TRUE(scratch.ip("link set hm0 up") && scratch.ip("link set hm1 up"));
    ASSERT_TRUE(scratch.ip("address add 10.30.0.5/16 dev hm0"));
    AddressList carried;
    std::string batch;
    for (int number = 0; number < 300; ++number) {
        carried.push_back(
            {"10.31." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1),
             "255.255.0.0"});
        // The doubled backslash leaves a backslash and an n in the text; the shell's printf turns
        // them into the line break that ends each batch command.
        batch += "address add " + carried.back().ipAddress + "/16 dev hm0\\n";
    }
    // One ip process reads all 300 commands from its standard input, instead of 300 processes
    // being started. The exit status of a pipeline is that of its last command, so it tells
    // whether ip accepted the batch.
    ASSERT_EQ(
        lab::runCommand("printf '" + batch + "' | ip -n " + scratch.name() + " -batch -").first, 0);
    const auto namespaceFile = "/run/netns/" + scratch.name();
    const auto state = scratchDirectory("qmhost-state");
    const auto settings = labSettings(state);
    const auto before = addressesOf(scratch.name(), "hm0");
    // The main address and the 300 further ones. The refusal below depends on this number, so the
    // test stops here if any of them is missing.
    ASSERT_EQ(before.size(), 301u);

    // Keeps all 300 and adds one, which makes 301 aliases. The bound is the larger of 256 and the
    // 300 already there, so it is exceeded by exactly one.
    auto grown = carried;
    grown.push_back({"10.32.0.1", "255.255.0.0"});
    const auto refused =
        applyIn(namespaceFile,
                command("hm0", Mode::staticIPv4, "10.30.0.5", "255.255.0.0", "0.0.0.0", grown),
                "hm0", settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorDescription(),
              "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: Höchstens 256 weitere "
              "IPv4-Adressen sind möglich, oder so viele, wie der Adapter schon hat (300).");
    EXPECT_EQ(addressesOf(scratch.name(), "hm0"), before);

    const auto one = applyIn(
        namespaceFile, command("hm0", Mode::staticIPv4, "10.30.0.5", "255.255.0.0", "0.0.0.0"),
        "hm0", settings);
    ASSERT_TRUE(one) << one.error().errorDescription();
    EXPECT_TRUE(one->changed);
    EXPECT_EQ(addressTexts(addressesOf(scratch.name(), "hm0")),
              std::set<std::string>{"10.30.0.5/16"});
    std::filesystem::remove_all(state);
}

// dnsmasq as the plant's DHCP server, without DNS, with its own lease and pid files; a child of
// this thread that dies with it (and with the plant's namespace).
class PlantDHCPServer {
public:
    PlantDHCPServer(const lab::LabPlant& plant, const std::filesystem::path& directory) {
        const auto bridge = plant.value("BRIDGE");
        const std::vector<std::string> arguments{
            "/usr/sbin/dnsmasq",
            "--keep-in-foreground",
            "--conf-file=/dev/null",
            "--port=0",
            "--no-resolv",
            "--no-hosts",
            "--user=root",
            "--interface=" + bridge,
            "--bind-interfaces",
            "--dhcp-authoritative",
            "--dhcp-range=10.99.0.50,10.99.0.59,255.255.255.0,2m",
            "--dhcp-option=option:router,10.99.0.1",
            "--dhcp-leasefile=" + (directory / "dnsmasq.leases").string(),
            "--pid-file=" + (directory / "dnsmasq.pid").string(),
            "--log-facility=" + (directory / "dnsmasq.log").string(),
            "--log-dhcp"};
        const auto namespaceFile = "/run/netns/" + plant.plantNamespace();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Just the child changes its namespace; the test's own thread stays where it is. The
            // descriptor closes by itself at exec, so dnsmasq does not inherit it.
            const int descriptor = ::open(namespaceFile.c_str(), O_RDONLY | O_CLOEXEC);
            // Leaves with _exit, not exit, so that the child does not run the exit handlers and
            // flush the buffers it copied from the test program.
            if (descriptor < 0 || ::setns(descriptor, CLONE_NEWNET) != 0)
                ::_exit(126);
            // execv takes an array of char pointers that ends in null. The pointers refer to the
            // strings in arguments, which stay in place in the child until exec replaces its
            // memory.
            std::vector<char*> pointers;
            for (const auto& argument : arguments)
                pointers.push_back(const_cast<char*>(argument.c_str()));
            pointers.push_back(nullptr);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
    }
    ~PlantDHCPServer() {
        // After a failed fork pid_ is -1, and kill with -1 would signal every process the caller
        // may signal. Waiting after the signal leaves no zombie and makes sure the server has
        // ended before its directory and namespace go.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same process id, and both destructors would signal and wait for it.
    PlantDHCPServer(const PlantDHCPServer&) = delete;
    PlantDHCPServer& operator=(const PlantDHCPServer&) = delete;

    // With WNOHANG waitpid returns 0 while the child still runs. It returns something else once
    // the child has ended, so a server that quit at its start, or a failed fork, gives false.
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// Debian's AppArmor profile for dhclient, where enforced, lets it run only the system's own
// script and write only the system's pid and lease files; an installation adds a local rule for
// the service's files, which a test must not do.
bool dhclientConfinedByAppArmor() {
    // Where the kernel has no AppArmor the file does not exist, the loop reads no line and the
    // answer is false.
    std::ifstream profiles("/sys/kernel/security/apparmor/profiles");
    for (std::string line; std::getline(profiles, line);) {
        // Each line holds a profile name followed by its mode in brackets. The space after
        // dhclient keeps out longer names such as a profile for dhclient-script, and a profile in
        // complain mode does not count because it forbids nothing.
        if (line.find("sbin/dhclient ") != std::string::npos &&
            line.find("(enforce)") != std::string::npos)
            return true;
    }
    return false;
}

// Why the service's DHCP client cannot run here; empty where it can.
std::string dhclientUnavailableReason() {
    if (!std::filesystem::exists("/sbin/dhclient"))
        return "needs dhclient (isc-dhcp-client)";
    if (dhclientConfinedByAppArmor())
        return "AppArmor confines dhclient to the system's own script and files";
    return {};
}

// A plant network often has no DHCP server: switched to DHCP, the adapter lists as DHCP while
// the client waits for a lease, and as static again once switched back.
// Stops the DHCP client of an adapter when a test ends, however it ends.
struct StopsTheClient {
    // Held by reference, so the client has to be declared before this guard. Locals are destroyed
    // in reverse order: the guard stops the client while the client object and the namespace
    // declared before it still exist. A result of stop cannot be reported from a destructor and is
    // dropped.
    const ProfinetDHCPClient& client;
    std::string adapter;
    ~StopsTheClient() { (void)client.stop(adapter); }
};

TEST(HostIPv4ConfiguratorLab, DHCPWithoutAServerListsAsDHCPUntilSwitchedBack) {
    if (const auto reason = dhclientUnavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    lab::LabNamespace scratch("qmnodhcp");
    ASSERT_TRUE(scratch.created());
    ASSERT_TRUE(scratch.ip("link add nd0 type veth peer name nd1"));
    ASSERT_TRUE(scratch.ip("address add 10.96.0.5/24 dev nd0"));
    ASSERT_TRUE(scratch.ip("link set nd0 up") && scratch.ip("link set nd1 up"));
    const auto namespaceFile = "/run/netns/" + scratch.name();
    const auto state = scratchDirectory("qmnodhcp-state");
    const auto settings = labSettings(state);
    ProfinetDHCPClient client(settings);
    const StopsTheClient stopClient{client, "nd0"};
    // The look-up of a single adapter, compared after each change with the record from the full
    // list: both must tell the same method and addresses.
    const auto lookUp = [&] {
        return scratch.inside([] { return ProfinetDCPBPFScanner::availableInterface("nd0"); });
    };

    // The manual address goes, no lease comes: no address at all, yet DHCP.
    const auto dhcp =
        applyIn(namespaceFile, command("nd0", Mode::dhcp, "", "", ""), "nd0", settings);
    ASSERT_TRUE(dhcp) << dhcp.error().errorDescription();
    EXPECT_EQ(dhcp->interface.usesDHCP, true);
    // An adapter without any address could be merely unconfigured; the running client is what
    // makes it DHCP, so its presence is checked before the record is judged.
    ASSERT_TRUE(client.runningClient("nd0"));
    const auto empty = recordIn(namespaceFile, "nd0");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ipv4Addresses.empty());
    EXPECT_EQ(empty->usesDHCP, true);
    EXPECT_EQ(lookUp(), empty);

    // With a manual alias beside the awaited lease: still DHCP.
    const auto withAlias = applyIn(
        namespaceFile,
        command("nd0", Mode::dhcp, "", "", "", AddressList{{"10.98.0.5", "255.255.255.0"}}),
        "nd0", settings);
    ASSERT_TRUE(withAlias) << withAlias.error().errorDescription();
    EXPECT_EQ(withAlias->interface.usesDHCP, true);
    const auto waiting = recordIn(namespaceFile, "nd0");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->usesDHCP, true);
    EXPECT_EQ(waiting->ipv4Addresses, std::vector<std::string>{"10.98.0.5"});
    EXPECT_EQ(lookUp(), waiting);

    const auto manual = applyIn(
        namespaceFile, command("nd0", Mode::staticIPv4, "10.97.0.5", "255.255.255.0", "0.0.0.0"),
        "nd0", settings);
    ASSERT_TRUE(manual) << manual.error().errorDescription();
    EXPECT_EQ(manual->interface.usesDHCP, false);
    // The client must be gone before the adapter can count as static, and a client left running
    // could still put a lease beside the manual address.
    EXPECT_FALSE(client.runningClient("nd0"));
    const auto manualRecord = recordIn(namespaceFile, "nd0");
    ASSERT_TRUE(manualRecord);
    EXPECT_EQ(manualRecord->usesDHCP, false);
    EXPECT_EQ(manualRecord->ipv4Addresses, std::vector<std::string>{"10.97.0.5"});
    EXPECT_EQ(lookUp(), manualRecord);
    std::filesystem::remove_all(state);
}

// The same number stands as text in the setpriv arguments of ForgedDHCPClient, whose showsAsClient
// compares with this constant; the two have to change together.
constexpr uid_t nobody = 65534;

// What the adapter's look-up and the adapter list tell of its IPv4 method, read by a process
// of its own that joined the namespace as `user`: "<look-up> <list>", each "DHCP", "static",
// "none" (no method told) or "missing" (no such adapter).
std::string methodReadAs(uid_t user, const std::string& namespaceFile, const std::string& adapter) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    // Giving up root cannot be taken back and applies to the whole process, so a child does it and
    // sends its answer through the pipe while the test itself stays root.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string answer = "cannot become uid " + std::to_string(user);
        // The order matters: joining the namespace needs root, and so does clearing the groups and
        // changing the group id, so the user id goes last. If a step fails, the answer keeps its
        // first text and the comparison in the test shows it.
        if (lab::enterNetworkNamespace(namespaceFile) &&
            (user == 0 ||
             (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0))) {
            // usesDHCP is itself optional, so there are four outcomes: no record, a record that
            // tells no method, and the two methods.
            const auto method = [](const std::optional<ProfinetDCPNetworkInterface>& record) {
                return !record             ? "missing"
                       : !record->usesDHCP ? "none"
                       : *record->usesDHCP ? "DHCP"
                                           : "static";
            };
            const auto list = ProfinetDCPBPFScanner::availableInterfaces();
            const auto* listed = lab::adapterNamed(list, adapter);
            answer = std::string(method(ProfinetDCPBPFScanner::availableInterface(adapter))) + " " +
                     method(listed ? std::optional(*listed) : std::nullopt);
        }
        (void)!::write(ends[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char buffer[256];
    // The loop ends when read returns 0, which happens once every write end is closed. That is why
    // the parent closes its own end above; the child's closes as it exits. After a failed fork
    // nothing is read and the answer stays empty.
    for (ssize_t count; child > 0 && (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
    }
    return answer;
}

// A process of nobody's in the namespace that looks like the service's DHCP client of the adapter
// by its command line; killed with its children when the test ends.
class ForgedDHCPClient {
public:
    ForgedDHCPClient(const std::string& namespaceName, const std::string& adapter) {
        // "exec -a" gives the process the name dhclient, and the words after the quoted command
        // become mere positional parameters of bash that show in its command line. The trailing
        // colon keeps bash from replacing itself with sleep, which would lose that command line.
        const std::string script =
            "exec -a dhclient bash -c 'sleep 600; :' -sf /x/vantorel-dhcp-script " + adapter;
        // The child becomes the leader of a process group of its own, and ip, setpriv and bash
        // each replace the one before, so pid_ remains valid for the process that finally shows as
        // dhclient.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::execl("/usr/bin/ip", "ip", "netns", "exec", namespaceName.c_str(), "/usr/bin/setpriv",
                    "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c",
                    script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ForgedDHCPClient() {
        // The negative id signals the whole group, so the sleep that bash started ends as well
        // instead of running on for its ten minutes.
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ForgedDHCPClient(const ForgedDHCPClient&) = delete;
    ForgedDHCPClient& operator=(const ForgedDHCPClient&) = delete;

    /// Whether it shows as the client: named dhclient, of nobody's, with the script and adapter.
    bool showsAsClient() const {
        // The arguments are separated by NUL bytes and begin with the process's name, so the match
        // at position 0 tests the name itself. Earlier in the exec chain the line still begins
        // with ip, setpriv or /bin/bash.
        const auto arguments = fileContent("/proc/" + std::to_string(pid_) + "/cmdline");
        struct stat status {};
        return arguments.rfind("dhclient", 0) == 0 &&
               arguments.find("vantorel-dhcp-script") != std::string::npos &&
               ::stat(("/proc/" + std::to_string(pid_)).c_str(), &status) == 0 &&
               status.st_uid == nobody;
    }

private:
    pid_t pid_ = -1;
};

// Only a client the service started for the adapter in that namespace makes it DHCP: not a
// process of another user that names the service's script and the adapter, not the service's
// client of another namespace's adapter of the same name, for root and for another user alike;
// and once switched back, nothing does.
TEST(HostIPv4ConfiguratorLab, DHCPOnlyByTheServicesOwnClientInTheAdaptersNamespace) {
    if (const auto reason = dhclientUnavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    lab::LabNamespace served("qmownd");
    lab::LabNamespace other("qmothd");
    ASSERT_TRUE(served.created() && other.created());
    for (const auto* scratch : {&served, &other}) {
        ASSERT_TRUE(scratch->ip("link add d0 type veth peer name d1"));
        ASSERT_TRUE(scratch->ip("address add 10.96.0.5/24 dev d0"));
        ASSERT_TRUE(scratch->ip("link set d0 up") && scratch->ip("link set d1 up"));
    }
    const auto servedFile = "/run/netns/" + served.name();
    const auto otherFile = "/run/netns/" + other.name();
    const auto state = scratchDirectory("qmownd-state");
    const auto settings = labSettings(state);
    ProfinetDHCPClient client(settings);
    const StopsTheClient stopClient{client, "d0"};
    // Four pairs in a fixed order: the served namespace read as root and as nobody, then the other
    // namespace read as root and as nobody. Each pair is the look-up followed by the list.
    const auto methodEverywhere = [&] {
        return methodReadAs(0, servedFile, "d0") + " | " + methodReadAs(nobody, servedFile, "d0") +
               " | " + methodReadAs(0, otherFile, "d0") + " | " +
               methodReadAs(nobody, otherFile, "d0");
    };

    {
        // The block ends the forged process before the next part starts, so each part has just one
        // candidate that could be taken for the service's client.
        const ForgedDHCPClient forged(served.name(), "d0");
        // The exec chain takes a moment; the forgery is judged only once it shows.
        for (int attempt = 0; attempt < 500 && !forged.showsAsClient(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(forged.showsAsClient());
        EXPECT_EQ(methodEverywhere(),
                  "static static | static static | static static | static static");
        const auto unchanged = applyIn(
            servedFile, command("d0", Mode::staticIPv4, "10.96.0.5", "255.255.255.0", "0.0.0.0"),
            "d0", settings);
        ASSERT_TRUE(unchanged) << unchanged.error().errorDescription();
        // The configurator judges as the readers do: with the forgery running, a request for the
        // static settings the adapter already has finds nothing to change.
        EXPECT_FALSE(unchanged->changed);
    }

    {
        // A dhclient started by hand for the adapter, with files of its own: no record of the
        // service's, so static.
        const auto handPID = state / "hand.pid";
        // With -nw dhclient goes to the background at once and the command returns, so its process
        // id has to come from the pid file. /bin/true as its script means that it would set no
        // address even if it got a lease.
        ASSERT_EQ(lab::runCommand("ip netns exec " + served.name() +
                                  " /sbin/dhclient -4 -nw -cf /dev/null -pf " + handPID.string() +
                                  " -lf " + (state / "hand.leases").string() + " -sf /bin/true d0")
                      .first,
                  0);
        std::optional<ProcessHandle> hand;
        for (int attempt = 0; attempt < 500 && !hand; ++attempt) {
            std::ifstream file(handPID);
            pid_t pid = 0;
            // The file may not exist yet or may still be empty; in both cases no number can be
            // read and the loop waits, for at most 500 times 10 ms, or 5 seconds.
            if (file >> pid) {
                hand = ProcessHandle::open(pid);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_TRUE(hand);
        EXPECT_EQ(methodEverywhere(),
                  "static static | static static | static static | static static");
        // The client started by hand has to be gone before the service's client starts on the same
        // adapter, otherwise the DHCP expected below could not be put down to the service's client
        // alone.
        hand->signal(SIGTERM);
        EXPECT_TRUE(hand->waitForEnd(std::chrono::seconds(5)));
    }

    const auto dhcp = applyIn(servedFile, command("d0", Mode::dhcp, "", "", ""), "d0", settings);
    ASSERT_TRUE(dhcp) << dhcp.error().errorDescription();
    const auto clientPID =
        lab::insideNetworkNamespace(servedFile, [&] { return client.runningClient("d0"); });
    ASSERT_TRUE(clientPID);
    EXPECT_EQ(methodEverywhere(), "DHCP DHCP | DHCP DHCP | static static | static static");

    // Killed from outside, the client ends; whoever reaps it, and however late, it counts no
    // more from then on, a zombie as well: the adapter, without an address, tells no method.
    const auto killed = ProcessHandle::open(*clientPID);
    ASSERT_TRUE(killed);
    ASSERT_EQ(killed->signal(SIGKILL), 0);
    ASSERT_TRUE(killed->waitForEnd(std::chrono::seconds(5)));
    EXPECT_EQ(methodEverywhere(), "none none | none none | static static | static static");

    const auto manual = applyIn(
        servedFile, command("d0", Mode::staticIPv4, "10.97.0.5", "255.255.255.0", "0.0.0.0"), "d0",
        settings);
    ASSERT_TRUE(manual) << manual.error().errorDescription();
    EXPECT_EQ(manual->interface.usesDHCP, false);
    // This directory does not lie in the test's state directory, so the check holds only while no
    // other DHCP client of the service has a record on this machine.
    EXPECT_TRUE(std::filesystem::is_empty(DHCPClientRecords::standardDirectory()));
    EXPECT_EQ(methodEverywhere(), "static static | static static | static static | static static");
    std::filesystem::remove_all(state);
}

TEST(HostIPv4ConfiguratorLab, DHCPWithAliasesAgainstAPlantDHCPServer) {
    if (!std::filesystem::exists("/usr/sbin/dnsmasq") || !std::filesystem::exists("/sbin/dhclient"))
        GTEST_SKIP() << "needs dnsmasq (dnsmasq-base) and dhclient (isc-dhcp-client)";
    if (dhclientConfinedByAppArmor())
        GTEST_SKIP() << "AppArmor confines dhclient to the system's own script and files";
    // Content alone would not show a file rewritten with the same text, so the modification time
    // and the inode are kept too; the inode changes when a new file is renamed over the old one.
    struct stat resolverBefore {};
    const bool hasResolver = ::stat("/etc/resolv.conf", &resolverBefore) == 0;
    const auto resolverContent = fileContent("/etc/resolv.conf");

    lab::LabPlant plant(lab::LabPlant::plantFile("demo.json"));
    ASSERT_TRUE(plant.isUp()) << plant.error();
    const auto plantNamespace = plant.plantNamespace();
    const auto engineering = plant.engineeringNamespace();
    const auto namespaceFile = "/run/netns/" + engineering;
    const auto adapter = plant.adapter();
    // The address is set before the server starts: it puts the bridge in the subnet of the
    // server's address range and is the router that the leases name.
    ASSERT_EQ(lab::runCommand("ip -n " + plantNamespace + " address add 10.99.0.1/24 dev " +
                            plant.value("BRIDGE"))
                  .first,
              0);
    const auto state = scratchDirectory("qmdhcp-state");
    PlantDHCPServer server(plant, state);
    const auto settings = labSettings(state);
    ProfinetDHCPClient client(settings);
    // Declared last of the plant, the server, the client and this guard, so destroyed first: the
    // client stops while its server and namespaces still exist.
    const StopsTheClient stopClient{client, adapter};
    const auto metric = std::to_string(hostRouteMetric(indexOf(engineering, adapter)));

    const auto dhcp = applyIn(
        namespaceFile,
        command(adapter, Mode::dhcp, "", "", "", AddressList{{"10.98.0.5", "255.255.255.0"}}),
        adapter, settings);
    ASSERT_TRUE(dhcp) << dhcp.error().errorDescription();
    EXPECT_TRUE(dhcp->changed);
    EXPECT_EQ(dhcp->interface.usesDHCP, true);
    ASSERT_TRUE(client.runningClient(adapter));

    // The lease arrives within a few seconds; wait for it, bounded.
    std::optional<Address> lease;
    for (int attempt = 0; attempt < 150 && !lease; ++attempt) {
        for (const auto& address : addressesOf(engineering, adapter)) {
            if (!address.permanent && address.text.rfind("10.99.0.5", 0) == 0)
                lease = address;
        }
        if (!lease)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(lease) << "no lease; server running: " << server.running() << "\n"
                       << fileContent((state / "dnsmasq.log").string());
    EXPECT_EQ(lease->text.substr(lease->text.size() - 3), "/24");
    const auto leased = lease->text.substr(0, lease->text.find('/'));
    EXPECT_EQ(addressTexts(addressesOf(engineering, adapter)),
              (std::set<std::string>{lease->text, "10.98.0.5/24"}));
    // The gateway comes from the router option of the lease, yet the route carries the metric
    // derived from the adapter, the same rule as for a static gateway.
    EXPECT_EQ(defaultRoutesOf(engineering),
              std::set<std::string>{"10.99.0.1 " + adapter + " " + metric});
    const auto record = recordIn(namespaceFile, adapter);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->usesDHCP, true);
    // The adapter carries the manual alias as well, so this shows that the leased address is the
    // one taken as the main address.
    EXPECT_EQ(record->primaryIPv4Address(), leased);

    // The lease as an alias too: refused, nothing changes.
    const auto before = addressesOf(engineering, adapter);
    // Possible only now that the lease is known: the alias list names the address the adapter got
    // from the server.
    const auto refused =
        applyIn(namespaceFile,
                command(adapter, Mode::dhcp, "", "", "", AddressList{{leased, "255.255.255.0"}}),
                adapter, settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorDescription(),
              "Die IPv4-Aliase konnten nicht angewendet werden: Die DHCP-Hauptadresse darf nicht "
              "zusätzlich als Alias eingetragen werden.");
    EXPECT_EQ(addressTexts(addressesOf(engineering, adapter)), addressTexts(before));

    // The alias removed, the lease kept; then the same once more changes nothing.
    const auto withoutAlias =
        applyIn(namespaceFile, command(adapter, Mode::dhcp, "", "", ""), adapter, settings);
    ASSERT_TRUE(withoutAlias) << withoutAlias.error().errorDescription();
    EXPECT_TRUE(withoutAlias->changed);
    // The lease must survive the removal of the alias, so the change may not clear the adapter and
    // wait for a new lease.
    EXPECT_EQ(addressTexts(addressesOf(engineering, adapter)), std::set<std::string>{lease->text});
    const auto unchanged =
        applyIn(namespaceFile, command(adapter, Mode::dhcp, "", "", ""), adapter, settings);
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(unchanged->changed);

    // Static again: the client is stopped, so no renewal brings the lease back.
    const auto manual = applyIn(
        namespaceFile, command(adapter, Mode::staticIPv4, "10.97.0.5", "255.255.255.0", "0.0.0.0"),
        adapter, settings);
    ASSERT_TRUE(manual) << manual.error().errorDescription();
    EXPECT_TRUE(manual->changed);
    EXPECT_FALSE(client.runningClient(adapter));
    // Exactly one address, and a permanent one: both the lease and its finite lifetime are gone.
    // The default route from the lease has to go too, as the command names no gateway.
    EXPECT_EQ(addressesOf(engineering, adapter), (std::vector<Address>{{"10.97.0.5/24", true}}));
    EXPECT_TRUE(defaultRoutesOf(engineering).empty());

    // The machine's resolver configuration is untouched.
    struct stat resolverAfter {};
    // Compares existence first, so a machine without the file passes only if the client did not
    // create one.
    EXPECT_EQ(::stat("/etc/resolv.conf", &resolverAfter) == 0, hasResolver);
    EXPECT_EQ(fileContent("/etc/resolv.conf"), resolverContent);
    if (hasResolver) {
        EXPECT_EQ(resolverAfter.st_mtim.tv_sec, resolverBefore.st_mtim.tv_sec);
        EXPECT_EQ(resolverAfter.st_mtim.tv_nsec, resolverBefore.st_mtim.tv_nsec);
        EXPECT_EQ(resolverAfter.st_ino, resolverBefore.st_ino);
    }
    std::filesystem::remove_all(state);
}

} // namespace
} // namespace profinet
