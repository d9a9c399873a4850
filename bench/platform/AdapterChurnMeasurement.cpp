// The adapter look-up and list against one adapter with many addresses, in a network namespace
// of its own (a veth pair, never the host's adapters): how long each call takes, and how many
// records lack an address that stayed on the adapter throughout, told apart by whether the
// address dump they came from was marked interrupted by the kernel. With churn, one address of
// another subnet (a primary, listed ahead of the many) is added and deleted in a loop.
//
// Usage: AdapterChurnMeasurement <addresses> <churn 0|1> <seconds>; needs root.

#include "lab/LabAvailability.hpp"
#include "lab/LabNamespace.hpp"

#include "platform/linux/InterfaceEnumeration.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace profinet;
using Clock = std::chrono::steady_clock;

// Passes everything to the kernel and notes whether an address dump's parts carried the
// interrupted mark, per reading.
class Observing final : public netlink::Transport {
public:
    Observing() : kernel(netlink::kernelTransport()) {}
    // The message type lies behind the four-byte length in the netlink header. Each address
    // request opens a new reading, unmarked at first, so a repeated dump gets an entry of its own;
    // any other request ends the attribution of marks to address readings.
    bool send(std::span<const uint8_t> message) override {
        uint16_t type = 0;
        std::memcpy(&type, message.data() + 4, 2);
        addressDump = type == RTM_GETADDR;
        if (addressDump) {
            markedReadings.push_back(false);
        }
        return kernel->send(message);
    }
    std::optional<std::size_t> nextLength(int64_t deadline) override {
        return kernel->nextLength(deadline);
    }
    // A length above the buffer's size means a truncated message, which cannot be split and is
    // only passed on. One marked part is enough to mark the whole reading. The last entry exists
    // here, because addressDump is set only together with a new one.
    std::optional<std::size_t> take(std::span<uint8_t> buffer) override {
        const auto taken = kernel->take(buffer);
        if (taken && addressDump && *taken <= buffer.size()) {
            for (const auto& message : netlink::splitMessages(buffer.first(*taken))) {
                if ((message.flags & NLM_F_DUMP_INTR) != 0) {
                    markedReadings.back() = true;
                }
            }
        }
        return taken;
    }
#ifndef ADAPTER_CHURN_WITHOUT_REOPEN
    // `override` compiles only where Transport declares reopen; defining the macro leaves the
    // method out.
    void reopen() override {
        kernel->reopen();
    }
#endif
    int64_t now() override {
        return kernel->now();
    }
    void pause(int64_t milliseconds) override {
        kernel->pause(milliseconds);
    }
    // One entry per address request, in the order sent; record() judges the call by them.
    std::vector<bool> markedReadings;

private:
    std::unique_ptr<netlink::Transport> kernel;
    bool addressDump = false;
};

// Each call counts once as missingRecord, keptInterrupted or unmarked, so these three add up to
// the number of times noted. The two lacking counts are parts of their groups.
struct Tally {
    std::vector<double> milliseconds;
    int keptInterrupted = 0;
    int keptInterruptedLacking = 0;
    int unmarked = 0;
    int unmarkedLacking = 0;
    int missingRecord = 0;
    // The longest reading of the sources and the longest making of records from them.
    double longestReading = 0;
    double longestRecord = 0;

    // The two maxima are kept apart and may stem from different calls.
    void note(Clock::duration reading, Clock::duration making) {
        longestReading = std::max(
            longestReading, std::chrono::duration<double, std::milli>(reading).count());
        longestRecord =
            std::max(longestRecord, std::chrono::duration<double, std::milli>(making).count());
    }

    void print(const char* name) {
        std::sort(milliseconds.begin(), milliseconds.end());
        // Needs the sorted times. With ten of them, 0.5 picks index 5 and 0.9 index 9, the
        // largest; the bound keeps a share of 1 within the list.
        const auto at = [&](double share) {
            return milliseconds.empty()
                       ? 0.0
                       : milliseconds[std::min(
                             milliseconds.size() - 1,
                             static_cast<std::size_t>(share *
                                                      static_cast<double>(milliseconds.size())))];
        };
        std::printf("%s: %zu calls, median %.1f ms, p90 %.1f ms, max %.1f ms; "
                    "kept from interrupted readings %d (lacking a stable address %d); "
                    "unmarked readings after a marked one or alone %d (lacking %d); no record %d\n",
                    name, milliseconds.size(), at(0.5), at(0.9),
                    milliseconds.empty() ? 0.0 : milliseconds.back(), keptInterrupted,
                    keptInterruptedLacking, unmarked, unmarkedLacking, missingRecord);
        std::printf("  longest reading %.1f ms, longest making of the record %.1f ms\n",
                    longestReading, longestRecord);
    }
};

void record(Tally& tally, const Observing& observed, const ProfinetDCPNetworkInterface* adapter,
            const std::set<std::string>& stable, double milliseconds) {
    tally.milliseconds.push_back(milliseconds);
    if (!adapter) {
        ++tally.missingRecord;
        return;
    }
    // std::includes needs both ranges sorted, which the sets provide. The churned address may be
    // listed or not: only a stable address that is absent makes the record lacking.
    const std::set<std::string> listed(adapter->ipv4Addresses.begin(),
                                       adapter->ipv4Addresses.end());
    const bool lacking = !std::includes(listed.begin(), listed.end(), stable.begin(), stable.end());
    // Kept from interrupted readings: every address reading of the call was marked.
    const bool allMarked =
        !observed.markedReadings.empty() &&
        std::all_of(observed.markedReadings.begin(), observed.markedReadings.end(),
                    [](bool marked) { return marked; });
    // Marks {true, false} mean that a later reading came through whole, so the call counts as
    // unmarked; {true, true} counts as kept from interrupted readings. A call without any address
    // reading counts as unmarked too.
    if (allMarked) {
        ++tally.keptInterrupted;
        tally.keptInterruptedLacking += lacking ? 1 : 0;
    } else {
        ++tally.unmarked;
        tally.unmarkedLacking += lacking ? 1 : 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <addresses> <churn 0|1> <seconds>\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const bool churn = std::atoi(argv[2]) != 0;
    const int seconds = std::atoi(argv[3]);
    if (const auto reason = lab::labUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "needs root and network namespaces (%s)\n", reason.c_str());
        return 0;
    }
    const lab::LabNamespace scratch("qmchurn");
    // A veth end has a carrier only while its peer is up as well, hence both are set up.
    if (!scratch.created() || !scratch.ip("link add ch0 type veth peer name ch1") ||
        !scratch.ip("link set ch0 up") || !scratch.ip("link set ch1 up")) {
        std::fprintf(stderr, "cannot build the adapter\n");
        return 1;
    }
    // Filled before the churn starts and not changed afterwards: what every record is compared
    // with.
    std::set<std::string> stable;
    {
        const auto batchFile = "/tmp/" + scratch.name() + ".batch";
        std::ofstream batch(batchFile);
        for (int number = 0; number < count; ++number) {
            const auto text = "10." + std::to_string(100 + number / 62500) + "." +
                              std::to_string(number / 250 % 250) + "." +
                              std::to_string(number % 250 + 1);
            batch << "address add " << text << "/16 dev ch0\n";
            stable.insert(text);
        }
        // Flushes the lines to the file before ip reads it.
        batch.close();
        if (lab::runCommand("ip -n " + scratch.name() + " -batch " + batchFile).first != 0) {
            std::fprintf(stderr, "cannot add the addresses\n");
            return 1;
        }
        std::remove(batchFile.c_str());
    }
    scratch.inside([&] {
        const int index = static_cast<int>(::if_nametoindex("ch0"));
        std::atomic<bool> running{true};
        std::atomic<int> changes{0};
        std::thread changer;
        if (churn) {
            // A network namespace belongs to a thread on Linux, so the changer enters it by a call
            // of its own. It uses this block's variables by reference and must be joined before
            // they go.
            changer = std::thread([&] {
                scratch.inside([&] {
                    // Another subnet: a primary, listed ahead of the many.
                    const netlink::IPv4AddressEntry moving{index, 0x0A090001, 24};
                    // The flag is looked at only between passes, so each addition is followed by
                    // its deletion before the thread ends. One change is such a pair.
                    while (running) {
                        netlink::addIPv4Address(moving);
                        netlink::deleteIPv4Address(moving);
                        ++changes;
                    }
                });
            });
        }
        Tally lookUps;
        Tally lists;
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        // The time is checked only between rounds of four look-ups and one list, so the last round
        // may run past the end.
        while (Clock::now() < end) {
            for (int round = 0; round < 4; ++round) {
                // A new observer for each call, so that its marks belong to that call alone.
                auto owned = std::make_unique<Observing>();
                // Ownership moves to the connection below, while the object stays where it is on
                // the heap. The reference is therefore good only as long as the connection lives,
                // which covers record().
                const auto& observed = *owned;
                const auto start = Clock::now();
                netlink::Connection connection(netlink::Connection::lookUpRetryTime,
                                               std::move(owned));
                std::optional<ProfinetDCPNetworkInterface> adapter;
                // Stays at the start if the link is not found: the reading then counts as zero and
                // all the time as making.
                auto read = start;
                if (const auto link = netlink::readLink(connection, std::string_view("ch0"))) {
                    const auto sources = readAdapterSources(connection, *link);
                    read = Clock::now();
                    adapter = ProfinetDCPBPFScanner::interfaceFromSources(sources, "ch0");
                }
                // Taken before the tallying, so that comparing the address sets is not part of the
                // call's time.
                const std::chrono::duration<double, std::milli> took = Clock::now() - start;
                lookUps.note(read - start, Clock::now() - read);
                record(lookUps, observed, adapter ? &*adapter : nullptr, stable, took.count());
            }
            auto owned = std::make_unique<Observing>();
            const auto& observed = *owned;
            const auto start = Clock::now();
            netlink::Connection connection(netlink::Connection::listRetryTime, std::move(owned));
            const auto sources = readInterfaceSources(connection);
            const auto read = Clock::now();
            const auto interfaces = ProfinetDCPBPFScanner::interfacesFromSources(sources);
            const std::chrono::duration<double, std::milli> took = Clock::now() - start;
            lists.note(read - start, Clock::now() - read);
            // The list holds the namespace's other adapters too, such as the peer ch1. The pointer
            // handed on refers into `interfaces`, and null counts as a missing record.
            const auto found =
                std::find_if(interfaces.begin(), interfaces.end(),
                             [](const auto& adapter) { return adapter.name == "ch0"; });
            record(lists, observed, found == interfaces.end() ? nullptr : &*found, stable,
                   took.count());
        }
        // Stop first, then join: the count of changes is final when printed. Without churn no
        // thread was started and there is nothing to join.
        running = false;
        if (changer.joinable()) {
            changer.join();
        }
        std::printf("%d addresses, churn %s (%d changes)\n", count, churn ? "on" : "off",
                    changes.load());
        lookUps.print("look-up");
        lists.print("list");
    });
    return 0;
}
