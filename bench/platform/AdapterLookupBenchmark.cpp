// What it costs to look one adapter up by name, as every device command, session pass and
// one-shot scan does, and to list every adapter: the look-up over one routing socket
// (`availableInterface`) next to the way it was read before (glibc's address list and two whole
// routing dumps, each on a socket of its own with a zero-filled 64 KiB buffer, and the
// adapter's sysfs files) and next to the whole adapter list filtered to the name; the list
// (`availableInterfaces`, over one routing socket) next to the way it was read before (glibc's
// address list, every adapter's sysfs files and the two dumps). Runs in a network namespace of
// its own with loopback, four veth pairs with addresses (one adapter with several, one leased)
// and two default routes, then again with 1,000 more processes on the host (the adapters' IPv4
// method must not cost a look at each: goal under 1 ms for a look-up), and with 256 and with
// 10,000 further addresses on lab6 (as a member's largest alias command, and one far beyond it);
// needs root and network namespaces, and where they are missing says so and exits 0.

#include "lab/LabAvailability.hpp"
#include "lab/LabNamespace.hpp"

#include "platform/linux/InterfaceEnumeration.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <benchmark/benchmark.h>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace profinet::bench {
namespace {

using namespace profinet::ProfinetDCPBPFScanner;

// The routing dump as the look-up ran it before: a socket per dump and a zero-filled buffer.
bool previousDump(uint16_t requestType, std::span<const uint8_t> body, uint16_t responseType,
                  const netlink::PayloadHandler& onPayload) {
    const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (descriptor < 0) {
        return false;
    }
    const timeval timeout{2, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(sizeof header + body.size());
    header.nlmsg_type = requestType;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = 1;
    std::vector<uint8_t> request(sizeof header);
    std::memcpy(request.data(), &header, sizeof header);
    request.insert(request.end(), body.begin(), body.end());
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool complete = false;
    if (::sendto(descriptor, request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) == static_cast<ssize_t>(request.size())) {
        std::vector<uint8_t> buffer(65536);
        for (bool reading = true; reading;) {
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), MSG_TRUNC);
            if (length < 0 || static_cast<std::size_t>(length) > buffer.size()) {
                break;
            }
            for (const auto& message : netlink::splitMessages(
                     std::span<const uint8_t>(buffer).first(static_cast<std::size_t>(length)))) {
                if (message.type == NLMSG_DONE || message.type == NLMSG_ERROR) {
                    complete = message.type == NLMSG_DONE;
                    reading = false;
                    break;
                }
                if (message.type == responseType) {
                    onPayload(message.payload);
                }
            }
        }
    }
    ::close(descriptor);
    return complete;
}

std::optional<uint32_t> ipv4Number(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return std::nullopt;
    }
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, address, sizeof ipv4);
    return ntohl(ipv4.sin_addr.s_addr);
}

// The address list as it was read before: through glibc.
std::vector<KernelInterfaceAddress> previousKernelInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<KernelInterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) {
            continue;
        }
        KernelInterfaceAddress address;
        address.name = entry->ifa_name;
        address.flags = entry->ifa_flags;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll link{};
            std::memcpy(&link, entry->ifa_addr, sizeof link);
            const std::size_t length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
            address.hardwareAddress.assign(link.sll_addr, link.sll_addr + length);
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            address.ipv4Address = ipv4Number(entry->ifa_addr);
            address.ipv4Netmask = ipv4Number(entry->ifa_netmask);
        }
        entries.push_back(std::move(address));
    }
    return entries;
}

// The two dumps of every default gateway and every address's lifetime, as they were read.
void readPreviousDumps(InterfaceSources& sources) {
    const std::array<uint8_t, 12> routeBody{AF_INET};
    previousDump(RTM_GETROUTE, routeBody, RTM_NEWROUTE, [&](auto payload) {
        for (const auto& gateway : netlink::parseDefaultGateways(payload)) {
            sources.defaultGateways.push_back(gateway);
        }
    });
    const std::array<uint8_t, 8> addressBody{AF_INET};
    previousDump(RTM_GETADDR, addressBody, RTM_NEWADDR, [&](auto payload) {
        if (const auto state = netlink::parseIPv4AddressState(payload)) {
            sources.ipv4AddressStates.push_back(*state);
        }
    });
}

// The look-up as it was: every entry of the address list, kept for the one adapter, its sysfs
// files, and the default gateways and address lifetimes of every adapter.
std::optional<ProfinetDCPNetworkInterface> previousLookUp(const std::string& name) {
    InterfaceSources sources;
    sources.addresses = previousKernelInterfaceAddresses();
    std::erase_if(sources.addresses, [&](const KernelInterfaceAddress& entry) {
        return adapterNameOfEntry(entry.name) != name;
    });
    if (!sources.addresses.empty()) {
        sources.sysfs.emplace(name, readSysfsAdapterState("/sys/class/net", name));
    }
    readPreviousDumps(sources);
    return interfaceFromSources(sources, name);
}

// The list as it was: the address list, every adapter's sysfs files and the two dumps.
std::vector<ProfinetDCPNetworkInterface> previousList() {
    InterfaceSources sources;
    sources.addresses = previousKernelInterfaceAddresses();
    for (const auto& entry : sources.addresses) {
        const auto name = adapterNameOfEntry(entry.name);
        if (!sources.sysfs.contains(name)) {
            sources.sysfs.emplace(std::string(name), readSysfsAdapterState("/sys/class/net", name));
        }
    }
    readPreviousDumps(sources);
    return interfacesFromSources(sources);
}

std::optional<ProfinetDCPNetworkInterface> filteredList(const std::string& name) {
    for (auto& adapter : availableInterfaces()) {
        if (adapter.name == name) {
            return std::move(adapter);
        }
    }
    return std::nullopt;
}

// lab6's further addresses: as many as the benchmarks registered so far asked for. They run in
// the order they are registered, so each setting needs its addresses added once.
std::string namespaceName;
int furtherAddresses = 0;

bool addFurtherAddresses(int count) {
    if (count <= furtherAddresses) {
        return true;
    }
    // A file, as 10,000 lines are more than one argument may hold.
    const auto batchFile = "/tmp/" + namespaceName + ".batch";
    {
        std::ofstream batch(batchFile);
        for (int number = furtherAddresses; number < count; ++number) {
            batch << "address add 10.200." << number / 250 << "." << number % 250 + 1
                  << "/16 dev lab6\n";
        }
    }
    furtherAddresses = count;
    const bool added =
        lab::runCommand("ip -n " + namespaceName + " -batch " + batchFile).first == 0;
    std::remove(batchFile.c_str());
    return added;
}

// Children that only sleep, making the host's process table larger while they live; killed and
// reaped when this goes (and killed by the kernel should the benchmark end first).
class SleepingProcesses {
public:
    explicit SleepingProcesses(int count) {
        for (int number = 0; number < count; ++number) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::pause();
                ::_exit(0);
            }
            if (child < 0) {
                break;
            }
            children.push_back(child);
        }
    }
    ~SleepingProcesses() {
        for (const pid_t child : children) {
            ::kill(child, SIGKILL);
        }
        for (const pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
    }
    SleepingProcesses(const SleepingProcesses&) = delete;
    SleepingProcesses& operator=(const SleepingProcesses&) = delete;

    int count() const { return static_cast<int>(children.size()); }

private:
    std::vector<pid_t> children;
};

template <class List> void listBenchmark(benchmark::State& state, int further, int processes) {
    List list;
    const SleepingProcesses more(processes);
    if (more.count() != processes) {
        state.SkipWithError("cannot start the processes");
        return;
    }
    if (!addFurtherAddresses(further)) {
        state.SkipWithError("cannot add the addresses");
        return;
    }
    if (list() != availableInterfaces()) {
        state.SkipWithError("the lists differ");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(list());
    }
}

template <class LookUp>
void lookUpBenchmark(benchmark::State& state, std::string name, int further, int processes) {
    LookUp lookUp;
    const SleepingProcesses more(processes);
    if (more.count() != processes) {
        state.SkipWithError("cannot start the processes");
        return;
    }
    const auto expected = addFurtherAddresses(further) ? filteredList(name) : std::nullopt;
    if (!expected || lookUp(name) != expected) {
        state.SkipWithError(("the look-up does not find the listed record of " + name).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookUp(name));
    }
}

struct Previous {
    auto operator()(const std::string& name) const { return previousLookUp(name); }
};
struct WholeList {
    auto operator()(const std::string& name) const { return filteredList(name); }
};
struct Current {
    auto operator()(const std::string& name) const { return availableInterface(name); }
};
// As a device command looks up its adapter: without asking who manages its IPv4 settings, the
// cost the method's reading adds to.
struct WithoutMethod {
    // Its DHCP mode is told by the lifetimes alone: the same here, as no adapter has a client.
    auto operator()(const std::string& name) const {
        return availableInterface(name, IPv4MethodReading::skipped);
    }
};
struct PreviousList {
    auto operator()() const { return previousList(); }
};
struct CurrentList {
    auto operator()() const { return availableInterfaces(); }
};

void registerBenchmarks() {
    struct Setting {
        int further = 0;
        int processes = 0;
    };
    for (const auto [further, processes] :
         {Setting{0, 0}, Setting{0, 1000}, Setting{256, 0}, Setting{10000, 0}}) {
        const auto setting = processes != 0 ? "/" + std::to_string(processes) + " more processes"
                             : further == 0 ? std::string()
                                            : "/" + std::to_string(further) + " more on lab6";
        benchmark::RegisterBenchmark(("BM_ListPrevious" + setting).c_str(),
                                     listBenchmark<PreviousList>, further, processes)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_List" + setting).c_str(), listBenchmark<CurrentList>,
                                     further, processes)
            ->Unit(benchmark::kMicrosecond);
        // lab0 leaves through the default gateway; lab2 carries four addresses.
        for (const std::string name : {"lab0", "lab2"}) {
            benchmark::RegisterBenchmark(("BM_LookUpPrevious/" + name + setting).c_str(),
                                         lookUpBenchmark<Previous>, name, further, processes)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_LookUpInWholeList/" + name + setting).c_str(),
                                         lookUpBenchmark<WholeList>, name, further, processes)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_LookUpWithoutMethod/" + name + setting).c_str(),
                                         lookUpBenchmark<WithoutMethod>, name, further, processes)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_LookUp/" + name + setting).c_str(),
                                         lookUpBenchmark<Current>, name, further, processes)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

bool buildAdapters(const lab::LabNamespace& scratch) {
    bool built = true;
    for (int pair = 0; pair < 4; ++pair) {
        const auto left = "lab" + std::to_string(2 * pair);
        const auto right = "lab" + std::to_string(2 * pair + 1);
        built = built && scratch.ip("link add " + left + " type veth peer name " + right) &&
                scratch.ip("address add 10.7" + std::to_string(pair) + ".0.1/24 dev " + left) &&
                scratch.ip("address add 10.8" + std::to_string(pair) + ".0.1/24 dev " + right) &&
                scratch.ip("link set " + left + " up") && scratch.ip("link set " + right + " up");
    }
    return built && scratch.ip("address add 10.71.0.9/24 dev lab2") &&
           scratch.ip("address add 10.91.0.5/16 dev lab2 label lab2:1") &&
           scratch.ip("address add 192.168.5.5/24 dev lab2 valid_lft 600 preferred_lft 600") &&
           scratch.ip("route add default via 10.70.0.254 dev lab0 metric 100") &&
           scratch.ip("route add default via 10.72.0.254 dev lab4 metric 200");
}

} // namespace
} // namespace profinet::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (const auto reason = profinet::lab::labUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr,
                     "AdapterLookupBenchmark needs root and network namespaces (%s); nothing run\n",
                     reason.c_str());
        return 0;
    }
    const profinet::lab::LabNamespace scratch("qmlookup");
    if (!scratch.created() || !profinet::bench::buildAdapters(scratch)) {
        std::fprintf(stderr, "AdapterLookupBenchmark: cannot build the adapters\n");
        return 1;
    }
    profinet::bench::namespaceName = scratch.name();
    profinet::bench::registerBenchmarks();
    scratch.inside([] { benchmark::RunSpecifiedBenchmarks(); });
    benchmark::Shutdown();
    return 0;
}
