/*
 * Extends a running plant by a routed subnet with real SNMP agents and runs the scan against it.
 * The constructor does all the work through setUp: a router address and a second bridge in the
 * plant namespace, then one namespace with its own snmpd per described agent, then the name files
 * for the engineering namespace. Processes, namespaces and the hosts directory are noted in
 * members as they come into being, so tearDown can undo a half-finished setup as well as a
 * complete one. The first failure is kept in error_. scan then starts the runner program in the
 * engineering namespace and hands back its JSON.
 */
#include "lab/RoutedSubnetLab.hpp"

#include "model/ProfinetIPv4CIDR.hpp"
#include "text/Text.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace profinet::lab {

namespace {

constexpr const char* snmpdPath = "/usr/sbin/snmpd";

// An unset variable becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : std::string{value};
}

// Replaces existing contents. A file that cannot be opened puts the stream in a failed state, so
// the result covers that case too.
bool writeFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::trunc);
    file << contents;
    return static_cast<bool>(file);
}

// SNMP's view names these subtrees (RFC 3418 system group, RFC 2863 interfaces).
constexpr const char* sysDescrOID = ".1.3.6.1.2.1.1.1";
constexpr const char* sysObjectIDOID = ".1.3.6.1.2.1.1.2";
constexpr const char* sysNameOID = ".1.3.6.1.2.1.1.5";
// This subtree holds ifPhysAddress, the source of an agent's MAC. Leaving it out of the view gives
// an agent that answers without one.
constexpr const char* interfacesOID = ".1.3.6.1.2.1.2";

} // namespace

// An empty result means the lab can run; any other text is the reason the tests give for skipping.
std::string RoutedSubnetLab::unavailableReason() {
    if (::geteuid() != 0)
        return "not running as root (network namespaces)";
    if (::access(snmpdPath, X_OK) != 0)
        return std::string(snmpdPath) + " is missing (install the Debian package snmpd)";
    return {};
}

RoutedSubnetLab::RoutedSubnetLab(const LabPlant& plant, RoutedSubnetDescription description)
    : plant_(plant), description_(std::move(description)) {
    if (!setUp()) {
        // A message left by the failed step is more precise and is kept.
        if (error_.empty())
            error_ = "setting up the routed subnet failed";
        // Cleans up at once rather than with the object. The destructor calls tearDown again
        // later, which then finds its lists empty.
        tearDown();
    }
}

RoutedSubnetLab::~RoutedSubnetLab() {
    tearDown();
}

bool RoutedSubnetLab::setUp() {
    if (!plant_.isUp()) {
        error_ = "the plant is not up";
        return false;
    }
    const auto id = plant_.runID();
    const auto plantNamespace = plant_.plantNamespace();
    const auto engineering = plant_.engineeringNamespace();
    const auto router =
        description_.routerAddress + "/" + std::to_string(description_.prefixLength);
    // Records the command with its output. The callers chain these with ||, so the first failure
    // stops the sequence and its message is not overwritten.
    const auto runCommandOrFail = [&](const std::string& command) {
        auto [status, output] = runCommand(command);
        if (status != 0)
            error_ = command + " failed: " + output;
        return status == 0;
    };
    directory_ = plant_.value("RUN_DIR") + "/routed";
    std::error_code ignored;
    // An error here is not lost: the agent's configuration file could not be written later, and
    // startAgent reports that.
    std::filesystem::create_directories(directory_, ignored);

    // The plant namespace routes between the engineering segment and the routed subnet.
    if (!runCommandOrFail("ip -n " + plantNamespace + " address add 192.168.0.1/24 dev br" + id) ||
        !runCommandOrFail("ip netns exec " + plantNamespace +
                          " sysctl -qw net.ipv4.ip_forward=1") ||
        !runCommandOrFail("ip -n " + plantNamespace + " link add rb" + id +
                          " type bridge stp_state 0") ||
        !runCommandOrFail("ip -n " + plantNamespace + " address add " + router + " dev rb" + id) ||
        !runCommandOrFail("ip -n " + plantNamespace + " link set rb" + id + " up"))
        return false;
    const auto routedSubnet = ProfinetIPv4CIDR::fromText(router);
    if (!routedSubnet) {
        error_ = "not a subnet: " + router;
        return false;
    }
    // This is the way out to the agents. The way back is the default route set in each agent
    // namespace, and without either one the probes get no answer.
    if (!runCommandOrFail("ip -n " + engineering + " route add " + routedSubnet->description() +
                          " via 192.168.0.1 dev " + plant_.adapter()))
        return false;

    for (std::size_t index = 0; index < description_.agents.size(); ++index) {
        const auto& agent = description_.agents[index];
        const auto agentNamespace = "qmlab-" + id + "-" + agent.name;
        // Linux limits interface names to 15 characters, so the run ID must leave room for the
        // prefix and the index.
        const auto uplink = "ra" + id + std::to_string(index);
        if (!runCommandOrFail("ip netns add " + agentNamespace))
            return false;
        // Noted right after creation, so a failure in any later step still gets the namespace
        // deleted.
        namespaces_.push_back(agentNamespace);
        // Runs before eth0 exists, because the default setting applies to interfaces created
        // afterwards. The result is ignored: the lab works over IPv4 either way.
        runCommand(
            "ip netns exec " + agentNamespace +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
        if (!runCommandOrFail("ip -n " + agentNamespace + " link set lo up") ||
            !runCommandOrFail("ip -n " + plantNamespace + " link add " + uplink +
                              " type veth peer name eth0 netns " + agentNamespace) ||
            !runCommandOrFail("ip -n " + plantNamespace + " link set " + uplink + " master rb" +
                              id + " up") ||
            !runCommandOrFail("ip -n " + agentNamespace + " link set eth0 address " + agent.mac))
            return false;
        // Takes all addresses, also those where snmpd will not listen. Such an address belongs to
        // a live host that has no agent on it.
        for (const auto& address : agent.addresses)
            if (!runCommandOrFail("ip -n " + agentNamespace + " address add " + address + "/" +
                                  std::to_string(description_.prefixLength) + " dev eth0"))
                return false;
        // The link must be up before the default route is added, as the kernel rejects a gateway
        // it cannot reach yet.
        if (!runCommandOrFail("ip -n " + agentNamespace + " link set eth0 up") ||
            !runCommandOrFail("ip -n " + agentNamespace + " route add default via " +
                              description_.routerAddress))
            return false;
        if (!startAgent(agent))
            return false;
    }

    // Names for reverse DNS; `ip netns exec` mounts these over /etc/hosts and /etc/resolv.conf.
    // The resolver points at the namespace's own loopback, where nothing answers, so a name
    // missing from the file fails at once and no query leaves the namespace.
    hostsDirectory_ = "/etc/netns/" + engineering;
    // The directory name is already stored in the member, so tearDown removes whatever part of
    // this gets written. The files must exist before scan runs, since they are mounted when the
    // command starts.
    std::filesystem::create_directories(hostsDirectory_, ignored);
    std::string hosts = "127.0.0.1 localhost\n";
    for (const auto& [address, name] : description_.hostNames)
        hosts += address + " " + name + "\n";
    if (!writeFile(hostsDirectory_ + "/hosts", hosts) ||
        !writeFile(hostsDirectory_ + "/resolv.conf",
                   "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")) {
        error_ = "cannot write the hosts file under " + hostsDirectory_;
        return false;
    }
    return true;
}

// Writes the agent's configuration, starts snmpd in the agent's namespace and returns true once
// all its addresses are bound. The namespace and its addresses must exist by then, or the bind
// fails.
bool RoutedSubnetLab::startAgent(const SNMPAgentDescription& agent) {
    const auto agentDirectory = directory_ + "/" + agent.name;
    std::error_code ignored;
    std::filesystem::create_directories(agentDirectory + "/persistent", ignored);
    std::vector<std::string> endpoints;
    for (const auto& address : agent.listening)
        endpoints.push_back("udp:" + address + ":161");
    std::string configuration = "agentaddress " + text::joined(endpoints, ",") + "\n";
    configuration += "view scan included " + std::string(sysDescrOID) + "\n";
    configuration += "view scan included " + std::string(sysObjectIDOID) + "\n";
    if (agent.systemName)
        configuration += "view scan included " + std::string(sysNameOID) + "\n";
    if (agent.showsInterfaces)
        configuration += "view scan included " + std::string(interfacesOID) + "\n";
    // Ties the community to the view built above, so a subtree not included there is invisible to
    // the scan.
    configuration += "rocommunity " + description_.community + " default -V scan\n";
    configuration += "sysDescr " + agent.systemDescription + "\n";
    configuration += "sysObjectID " + agent.objectIdentifier + "\n";
    // snmpd would otherwise fall back to the machine's host name. The substitute is not seen by
    // the scan, because the view leaves sysName out in just this case.
    configuration += "sysName " + agent.systemName.value_or("hidden") + "\n";
    configuration += "sysLocation test plant\nsysContact lab\nsysServices 72\n";
    // A directory per agent keeps the daemons from sharing the default one.
    configuration += "[snmp] persistentDir " + agentDirectory + "/persistent\n";
    const auto configurationFile = agentDirectory + "/snmpd.conf";
    if (!writeFile(configurationFile, configuration)) {
        error_ = "cannot write " + configurationFile;
        return false;
    }

    const auto agentNamespace = "qmlab-" + plant_.runID() + "-" + agent.name;
    const auto logFile = agentDirectory + "/snmpd.log";
    const pid_t child = ::fork();
    if (child < 0) {
        error_ = "fork failed";
        return false;
    }
    if (child == 0) {
        // The agent dies with the test, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        // -f foreground, -C only this configuration, -Lo log to standard output; MIBS empty:
        // the agent needs no MIB texts and Debian ships few.
        ::execlp("ip", "ip", "netns", "exec", agentNamespace.c_str(), "env", "MIBS=", snmpdPath,
                 "-f", "-C", "-Lo", "-c", configurationFile.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // ip, env and snmpd replace one another by exec, so this process ID is the agent itself and
    // can be signalled directly. It is stored before the wait, so an agent that never gets ready
    // is still stopped by tearDown.
    agentProcesses_.push_back(child);

    // Ready once every listening address is bound.
    for (int attempt = 0; attempt < 250; ++attempt) {
        // The n option keeps ports numeric; with service names the text ":161" searched for below
        // would not appear.
        auto [status, output] = runCommand("ip netns exec " + agentNamespace + " ss -Hlun");
        bool ready = status == 0;
        for (const auto& address : agent.listening)
            ready = ready && output.find(address + ":161") != std::string::npos;
        if (ready)
            return true;
        int childStatus = 0;
        // Without blocking, this detects an agent that ended early, for example over a bad
        // configuration, and reaps it. Its ID must then leave the list, because the system may
        // give it to another process that tearDown would signal.
        if (::waitpid(child, &childStatus, WNOHANG) == child) {
            agentProcesses_.pop_back();
            std::ifstream log(logFile);
            error_ = "snmpd of " + agent.name +
                     " ended: " + std::string(std::istreambuf_iterator<char>(log), {});
            return false;
        }
        // 250 rounds of 20 ms allow at least five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "snmpd of " + agent.name + " did not start listening";
    return false;
}

// Agents are stopped before their namespaces are deleted, since a running process would keep its
// namespace alive. Everything handled is cleared, so a second call does nothing.
void RoutedSubnetLab::tearDown() {
    for (const pid_t process : agentProcesses_) {
        ::kill(process, SIGTERM);
        int status = 0;
        // Gives the agent about two seconds to end by itself. waitpid returns 0 while it runs and
        // its ID once it has been reaped.
        for (int attempt = 0; attempt < 100 && ::waitpid(process, &status, WNOHANG) == 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // For a child already reaped above this returns -1, not 0, so SIGKILL goes to an agent
        // that is still running and to no other process.
        if (::waitpid(process, &status, WNOHANG) == 0) {
            ::kill(process, SIGKILL);
            ::waitpid(process, &status, 0);
        }
    }
    agentProcesses_.clear();
    // Deleting the namespace takes eth0 with it, and the peer on the plant's bridge disappears
    // along with its other end.
    for (const auto& agentNamespace : namespaces_)
        runCommand("ip netns del " + agentNamespace);
    namespaces_.clear();
    if (!hostsDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(hostsDirectory_, ignored);
        // /etc/netns itself goes when no other namespace keeps files there.
        std::filesystem::remove("/etc/netns", ignored);
        hostsDirectory_.clear();
    }
}

nlohmann::json RoutedSubnetLab::scan(const std::string& settingsJSON) const {
    const auto runner = environment("QUILLMONT_BIN_DIR") + "/RoutedScanRunner";
    // The settings are JSON full of quotation marks, so they have to be quoted to reach the runner
    // as one argument.
    auto [status, output] =
        runCommand("ip netns exec " + plant_.engineeringNamespace() + " " + shellQuoted(runner) +
                   " --adapter " + plant_.adapter() + " --settings " + shellQuoted(settingsJSON));
    // The runner prints one JSON object, also for a scan that failed (exit status 1).
    auto result = nlohmann::json::parse(output, nullptr, false);
    // Text that is not JSON parses to a discarded value, which is no object. Exit status 1 with an
    // "error" key is a regular refusal and is passed on; status 127 with a shell message becomes
    // "runner failed (127): ...". Callers can therefore test for "error" alone.
    if (!result.is_object() || (status != 0 && !result.contains("error")))
        return {{"error", "runner failed (" + std::to_string(status) + "): " + output}};
    return result;
}

} // namespace profinet::lab
