// Continuous discovery sessions against the simulated plant: how long the first complete picture
// of 50, 250 and 1,000 devices takes, how many received frames were lost on the way (by the
// kernel or by the session's reader), and what monitoring 250 and 1,000 idle devices costs in
// CPU time, how soon a stop ends a session, and how a session recovers from a flood of forged
// frames. Needs root and network namespaces; where they are missing it says so and exits 0.
// `--benchmark_filter=FloodRecovery` (or TimeToFirst, StopLatency, IdleMonitoring) runs one part.

#include "lab/LabPlant.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "platform/linux/ProfinetLocalARPTable.hpp"
#include "runtime/Race.hpp"
#include "vendor/OUIVendorDatabase.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/if_packet.h>
#include <malloc.h>
#include <net/if.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Event = ProfinetDiscoveryEvent;
using EventStream = runtime::Stream<Event>;
using Service = ProfinetDCPDiscoveryService;

/// The bench plants, each brought up once and taken down when the program ends.
LabPlant& benchPlant(int deviceCount) {
    static std::map<int, std::unique_ptr<LabPlant>> plants;
    auto& plant = plants[deviceCount];
    if (!plant) {
        plant = std::make_unique<LabPlant>(
            LabPlant::plantFile("bench-" + std::to_string(deviceCount) + ".json"));
    }
    return *plant;
}

bool isBenchName(const std::optional<std::string>& name) {
    return name && name->starts_with("bench-io-");
}

/// How many generated devices the snapshot's stations show: `seen` by a DCP Identify answer (or
/// already verified), `verified` with the identity a Get confirmed.
struct Coverage {
    std::size_t seen = 0;
    std::size_t verified = 0;
};

Coverage coverageOf(const Event::SnapshotUpdated& snapshot) {
    std::set<std::string> seen;
    std::set<std::string> verified;
    for (const auto& station : snapshot.stations) {
        const auto& identity = station.interfaceIdentity;
        if (identity && isBenchName(identity->stationName)) {
            verified.insert(identity->macAddress);
            seen.insert(identity->macAddress);
        }
        for (const auto& observation : station.observations) {
            if (observation.source == ProfinetDCPDiscoverySource::dcpIdentify &&
                isBenchName(observation.stationName)) {
                seen.insert(observation.sourceMAC);
            }
        }
    }
    return {seen.size(), verified.size()};
}

/// Since the session's start: the first snapshot that shows every device, the first that shows
/// every device verified.
struct CoverageTimes {
    std::optional<Clock::duration> seen;
    std::optional<Clock::duration> verified;
};

/// Reads snapshots until every one of `deviceCount` devices is verified, `limit` passes or the
/// stream ends.
asio::awaitable<CoverageTimes> timesToCoverage(EventStream& stream, std::size_t deviceCount,
                                               Clock::time_point start, Clock::duration limit) {
    CoverageTimes times;
    const auto deadline = start + limit;
    while (Clock::now() < deadline && !times.verified) {
        auto next = co_await runtime::withTimeout(stream.next(), deadline - Clock::now());
        if (!next || !*next) {
            break;
        }
        const auto* snapshot = (*next)->as<Event::SnapshotUpdated>();
        if (snapshot == nullptr) {
            continue;
        }
        const auto coverage = coverageOf(*snapshot);
        if (!times.seen && coverage.seen >= deviceCount) {
            times.seen = Clock::now() - start;
        }
        if (coverage.verified >= deviceCount) {
            times.verified = Clock::now() - start;
        }
    }
    co_return times;
}

/// Reads and drops events for `duration`.
asio::awaitable<std::size_t> drainFor(EventStream& stream, Clock::duration duration) {
    std::size_t count = 0;
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        auto next = co_await runtime::withTimeout(stream.next(), deadline - Clock::now());
        if (!next || !*next) {
            break;
        }
        ++count;
    }
    co_return count;
}

/// Received frames the adapter's router lost so far (kernel drops and stream overflow).
asio::awaitable<double> lostFrames(Service& service, const std::string& adapter) {
    const auto router = co_await service.frameRouter(adapter);
    co_return router ? static_cast<double>((*router)->lostFrameCount()) : -1.0;
}

/// Runs `body` with a fresh service in the plant's engineering namespace.
void runSession(const LabPlant& plant, const std::function<asio::awaitable<void>(Service&)>& body) {
    plant.inEngineeringNamespace([&] {
        asio::io_context context;
        Service service(context.get_executor());
        // The namespace's own table: /proc/net follows the process's first thread.
        service.setARPNeighborSource([](const std::string& adapterName) {
            return systemARPNeighbors(adapterName, "/proc/thread-self/net/arp");
        });
        auto done = asio::co_spawn(
            context,
            [&]() -> asio::awaitable<void> {
                co_await body(service);
                co_await service.stopSession(plant.adapter());
                co_await service.shutdown();
            },
            asio::use_future);
        context.run();
        done.get();
    });
}

/// The ResponseDelayFactor the tool's Identify-All request carries (bytes 22-23 of the untagged
/// frame: after the Ethernet header, FrameID, ServiceID, ServiceType and Xid).
unsigned identifyResponseDelayFactor() {
    const auto frame =
        ProfinetDCPParser::identifyAllFrame("02:00:00:00:00:01", "01:0e:cf:00:00:00", {}, 1);
    if (!frame || frame->size() < 24) {
        return 0;
    }
    return (unsigned{(*frame)[22]} << 8) | (*frame)[23];
}

std::string responseDelayLabel(unsigned factor) {
    // IEC 61158-6-10: a device spreads its Identify answer over up to ResponseDelayFactor x 10 ms;
    // 0 and 1 mean it answers at once.
    return "ResponseDelayFactor " + std::to_string(factor) + ": reply spread limit " +
           std::to_string(factor * 10) + " ms";
}

void BM_TimeToFirstCompleteSnapshot(benchmark::State& state) {
    const auto deviceCount = static_cast<int>(state.range(0));
    auto& plant = benchPlant(deviceCount);
    if (!plant.isUp()) {
        state.SkipWithError(("plant did not come up: " + plant.error()).c_str());
        return;
    }
    const auto factor = identifyResponseDelayFactor();
    CoverageTimes times;
    double lost = 0;
    for (auto _ : state) {
        runSession(plant, [&](Service& service) -> asio::awaitable<void> {
            const auto start = Clock::now();
            auto stream = co_await service.startSession(plant.adapter());
            times =
                co_await timesToCoverage(stream, static_cast<std::size_t>(deviceCount), start, 30s);
            lost = co_await lostFrames(service, plant.adapter());
        });
        if (!times.seen) {
            state.SkipWithError("no snapshot showed every device within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*times.seen).count());
    }
    state.counters["devices"] = deviceCount;
    // Until every station also carries the identity its follow-up Get confirmed; -1 when that
    // took longer than 30 s.
    state.counters["verified_ms"] =
        times.verified ? std::chrono::duration<double, std::milli>(*times.verified).count() : -1.0;
    state.counters["lost_frames"] = lost;
    state.counters["spreadLimit_ms"] = factor * 10.0;
    state.counters["delayFactor"] = factor;
    state.SetLabel(responseDelayLabel(factor));
}

double cpuSeconds(int who) {
    rusage usage{};
    if (::getrusage(who, &usage) != 0) {
        return 0.0;
    }
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Frames the adapter has sent so far, from the namespace of the calling thread; -1 when the
/// adapter is not listed.
long long transmittedFrames(const std::string& adapter) {
    std::ifstream table("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(table, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const auto nameStart = line.find_first_not_of(' ');
        if (line.substr(nameStart, colon - nameStart) != adapter) {
            continue;
        }
        // Eight receive columns, then the transmitted bytes and packets.
        std::istringstream columns(line.substr(colon + 1));
        long long value = 0;
        for (int column = 0; column < 10 && (columns >> value); ++column) {
        }
        return columns ? value : -1;
    }
    return -1;
}

/// Reads events until the adapter has sent nothing for `quiet` (the session's own probes, the
/// automatic Gets and the directed Identify bursts around likely controllers, have run their
/// course) or `limit` passes; how long that took.
asio::awaitable<Clock::duration> settle(EventStream& stream, const std::string& adapter,
                                        Clock::duration quiet, Clock::duration limit) {
    const auto start = Clock::now();
    auto sent = transmittedFrames(adapter);
    auto lastSent = Clock::now();
    while (Clock::now() - start < limit && Clock::now() - lastSent < quiet) {
        co_await drainFor(stream, 500ms);
        if (const auto now = transmittedFrames(adapter); now != sent) {
            sent = now;
            lastSent = Clock::now();
        }
    }
    co_return Clock::now() - start;
}

void BM_IdleMonitoringCPU(benchmark::State& state) {
    const auto deviceCount = static_cast<int>(state.range(0));
    constexpr auto window = 10s;
    auto& plant = benchPlant(deviceCount);
    if (!plant.isUp()) {
        state.SkipWithError(("plant did not come up: " + plant.error()).c_str());
        return;
    }
    bool covered = false;
    double cpuUsed = 0.0;
    double cpuProbing = 0.0;
    double settled = 0.0;
    double lost = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        runSession(plant, [&](Service& service) -> asio::awaitable<void> {
            auto stream = co_await service.startSession(plant.adapter());
            // Idle means after the first cycles: every device found and verified.
            covered = (co_await timesToCoverage(stream, static_cast<std::size_t>(deviceCount),
                                                Clock::now(), 30s))
                          .verified.has_value();
            if (!covered) {
                co_return;
            }
            // The whole process: the session's blocking reads run on threads of their own; the
            // simulator is another process and not counted. First the window right after every
            // device is verified, while the session still sends its directed Identify bursts
            // (eight likely controllers a pass), then a window once it sends nothing more.
            auto before = cpuSeconds(RUSAGE_SELF);
            co_await drainFor(stream, window);
            cpuProbing = cpuSeconds(RUSAGE_SELF) - before;
            settled =
                std::chrono::duration<double>(co_await settle(stream, plant.adapter(), 3s, 300s))
                    .count();
            before = cpuSeconds(RUSAGE_SELF);
            events = co_await drainFor(stream, window);
            cpuUsed = cpuSeconds(RUSAGE_SELF) - before;
            lost = co_await lostFrames(service, plant.adapter());
        });
        if (!covered) {
            state.SkipWithError("no snapshot showed every device verified within 30 s");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(window).count());
    }
    const auto perMinute = 60.0 / std::chrono::duration<double>(window).count();
    state.counters["devices"] = deviceCount;
    state.counters["cpu_s_per_min"] = cpuUsed * perMinute;
    state.counters["cpu_pct"] = cpuUsed / std::chrono::duration<double>(window).count() * 100.0;
    state.counters["cpu_pct_probing"] =
        cpuProbing / std::chrono::duration<double>(window).count() * 100.0;
    state.counters["settle_s"] = settled;
    state.counters["events_per_min"] = static_cast<double>(events) * perMinute;
    state.counters["lost_frames"] = lost;
}

// --- how soon a stop takes effect ---------------------------------------------------------------

/// Stops sessions on the faults plant (which has a device that never answers a DCP Get) at
/// moments 0 to 2 s after their start, 100 ms apart: in the first refresh cycle, in its closing
/// wait, in monitoring passes whose automatic Gets wait for the silent device, and between
/// passes. Prints the worst time from the stop request to the session's `finished` (goal: under
/// 100 ms) and the moment after the start at which it happened.
void BM_StopLatency(benchmark::State& state) {
    static LabPlant plant(LabPlant::plantFile("faults.json"));
    if (!plant.isUp()) {
        state.SkipWithError(("plant did not come up: " + plant.error()).c_str());
        return;
    }
    // The vendor table is read once per process, at the first correlation: not the stop's cost.
    (void)OUIVendorDatabase::sharedTable();
    double worst = 0;
    double worstAt = 0;
    double total = 0;
    int stops = 0;
    for (auto _ : state) {
        for (auto offset = 0ms; offset <= 2000ms; offset += 100ms) {
            double latency = -1;
            runSession(plant, [&](Service& service) -> asio::awaitable<void> {
                auto stream = co_await service.startSession(plant.adapter());
                co_await drainFor(stream, offset);
                const auto stopped = Clock::now();
                co_await service.stopSession(plant.adapter());
                while (Clock::now() - stopped < 5s) {
                    auto next = co_await runtime::withTimeout(stream.next(), 5s);
                    if (!next || !*next || (*next)->is<Event::Finished>()) {
                        break;
                    }
                }
                latency = std::chrono::duration<double, std::milli>(Clock::now() - stopped).count();
            });
            if (latency > worst) {
                worst = latency;
                worstAt = double(offset.count());
            }
            total += latency;
            ++stops;
        }
        state.SetIterationTime(worst / 1000.0);
    }
    state.counters["stops"] = stops;
    state.counters["worst_stop_ms"] = worst;
    state.counters["worst_at_ms"] = worstAt;
    state.counters["mean_stop_ms"] = stops > 0 ? total / stops : 0;
}

// --- a flood of forged frames ------------------------------------------------------------------

/// Resident memory of this process now, in MiB (after handing freed heap back when `trimmed`).
double residentMiB(bool trimmed = false) {
    if (trimmed) {
        ::malloc_trim(0);
    }
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

/// A raw socket on the plant's bridge: what it sends reaches the engineering adapter as if
/// some station of the plant sent it. -1 when it cannot be had.
int openFloodSocket(const LabPlant& plant) {
    int result = -1;
    std::thread opener([&] {
        const auto path = "/run/netns/" + plant.plantNamespace();
        const int space = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (space < 0 || ::setns(space, CLONE_NEWNET) != 0) {
            if (space >= 0) {
                ::close(space);
            }
            return;
        }
        ::close(space);
        const auto index = static_cast<int>(::if_nametoindex(plant.value("BRIDGE").c_str()));
        const int descriptor = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = index;
        if (index == 0 || descriptor < 0 ||
            ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return;
        }
        result = descriptor;
    });
    opener.join();
    return result;
}

/// Frame `index` of the flood: an Identify response, an LLDP advertisement or an ARP reply, in
/// turn, each from a source MAC of its own. The LLDP ones all name one switch, so that one
/// station would absorb every sighting.
std::vector<uint8_t> floodFrame(std::size_t index, const std::array<uint8_t, 6>& adapter) {
    std::vector<uint8_t> frame;
    const auto put = [&](std::initializer_list<unsigned> bytes) {
        for (const unsigned byte : bytes) {
            frame.push_back(static_cast<uint8_t>(byte));
        }
    };
    const auto putText = [&](const std::string& text) {
        frame.insert(frame.end(), text.begin(), text.end());
    };
    const std::array<uint8_t, 6> source{
        0x06,          0xf1, uint8_t(index >> 24), uint8_t(index >> 16), uint8_t(index >> 8),
        uint8_t(index)};
    const auto kind = index % 3;
    if (kind == 1) {
        put({0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e});
    } else {
        frame.insert(frame.end(), adapter.begin(), adapter.end());
    }
    frame.insert(frame.end(), source.begin(), source.end());
    const std::string number = std::to_string(index);
    if (kind == 0) {
        const std::string name = "flood-" + number;
        const auto nameLength = static_cast<unsigned>(name.size() + 2);
        const unsigned padded = nameLength + (nameLength % 2);
        const unsigned dataLength = 4 + padded + 4 + 14;
        put({0x88, 0x92, 0xfe, 0xff, 0x05, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
             dataLength >> 8, dataLength & 0xff});
        put({0x02, 0x02, nameLength >> 8, nameLength & 0xff, 0x00, 0x00}); // NameOfStation
        putText(name);
        if (padded != nameLength) {
            put({0x00});
        }
        put({0x01, 0x02, 0x00, 0x0e, 0x00, 0x01, 10, 99, unsigned(index >> 8 & 0xff),
             unsigned(index & 0xff), 255, 255, 0, 0, 0, 0, 0, 0}); // IP parameter
    } else if (kind == 1) {
        put({0x88, 0xcc});
        const std::string port = "port-" + number;
        put({0x02, 0x0d, 0x07});
        putText("flood-switch"); // Chassis ID, locally assigned
        put({0x04, unsigned(port.size() + 1), 0x07});
        putText(port);
        put({0x06, 0x02, 0x00, 0x78}); // TTL 120 s
        put({0x0a, 0x0c});
        putText("flood-switch");                                          // System name
        put({0x10, 0x0c, 0x05, 0x01, 10, 99, 0, 1, 0x02, 0, 0, 0, 1, 0}); // management address
        put({0x00, 0x00});
    } else {
        put({0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02});
        frame.insert(frame.end(), source.begin(), source.end());
        put({10, 98, unsigned(index >> 8 & 0xff), unsigned(index & 0xff)});
        frame.insert(frame.end(), adapter.begin(), adapter.end());
        put({10, 0, 0, 1});
    }
    frame.resize(std::max<std::size_t>(frame.size(), 60));
    return frame;
}

std::array<uint8_t, 6> macBytesOf(const std::string& text) {
    std::array<uint8_t, 6> bytes{};
    unsigned values[6]{};
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &values[0], &values[1], &values[2],
                    &values[3], &values[4], &values[5]) == 6) {
        for (std::size_t index = 0; index < 6; ++index) {
            bytes[index] = static_cast<uint8_t>(values[index]);
        }
    }
    return bytes;
}

/// The worst lateness of a 50 ms tick on the session's executor while `running` holds.
asio::awaitable<void> measureLoopDelay(const bool& running, double& worstMilliseconds) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (running) {
        const auto due = Clock::now() + 50ms;
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
        worstMilliseconds =
            std::max(worstMilliseconds,
                     std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    }
}

/// Heap bytes in use (every arena, mapped blocks included): unlike the resident size, not
/// raised by freed memory the allocator keeps.
double heapInUseMiB() {
    const auto info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/// The session's CPU share in consecutive 10 s windows after a flood, as a percentage of one
/// core, and how long after the flood's end the first window under 1 % began.
struct IdleAfterFlood {
    std::vector<double> windows;
    std::optional<double> quietAfterSeconds;
};

/// Reads events in 10 s windows until a window costs under 1 % of one core while the adapter
/// sent nothing in its last 3 s (the automatic probes have run their course), or `limit` passes.
asio::awaitable<IdleAfterFlood> idleAfterFlood(EventStream& stream, const std::string& adapter,
                                               Clock::duration limit) {
    constexpr auto window = 10s;
    constexpr double goalPercent = 1.0;
    IdleAfterFlood idle;
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        const auto before = cpuSeconds(RUSAGE_SELF);
        auto sent = transmittedFrames(adapter);
        auto lastSent = Clock::now();
        const auto windowEnd = Clock::now() + window;
        while (Clock::now() < windowEnd) {
            co_await drainFor(stream, 500ms);
            if (const auto now = transmittedFrames(adapter); now != sent) {
                sent = now;
                lastSent = Clock::now();
            }
        }
        const auto percent = (cpuSeconds(RUSAGE_SELF) - before) /
                             std::chrono::duration<double>(window).count() * 100.0;
        const auto began =
            double(idle.windows.size()) * std::chrono::duration<double>(window).count();
        std::printf("    %3.0f-%3.0f s after the flood: %5.2f %% of one core%s\n", began,
                    began + std::chrono::duration<double>(window).count(), percent,
                    Clock::now() - lastSent < 3s ? ", probing" : "");
        idle.windows.push_back(percent);
        if (percent < goalPercent && !idle.quietAfterSeconds) {
            idle.quietAfterSeconds = began;
        }
        if (percent < goalPercent && Clock::now() - lastSent >= 3s) {
            break;
        }
    }
    co_return idle;
}

void BM_FloodRecovery(benchmark::State& state) {
    const auto framesPerSecond = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t floodFrames = 100'000;
    static LabPlant plant(LabPlant::plantFile("demo.json"));
    if (!plant.isUp()) {
        state.SkipWithError(("plant did not come up: " + plant.error()).c_str());
        return;
    }
    const int flooder = openFloodSocket(plant);
    if (flooder < 0) {
        state.SkipWithError("cannot open a raw socket on the plant's bridge");
        return;
    }
    const auto adapterMAC = macBytesOf(plant.adapterMAC());
    std::vector<std::vector<uint8_t>> frames;
    frames.reserve(floodFrames);
    for (std::size_t index = 0; index < floodFrames; ++index) {
        frames.push_back(floodFrame(index, adapterMAC));
    }

    // What stays loaded for the process's life once a session needed it (the vendor table, the
    // texts, the parsers' patterns) is loaded by a short session before the first measure, so
    // that it does not count as memory the flooded session kept.
    (void)OUIVendorDatabase::sharedTable();
    runSession(plant, [&](Service& service) -> asio::awaitable<void> {
        auto stream = co_await service.startSession(plant.adapter());
        co_await drainFor(stream, 2s);
    });
    const double residentBefore = residentMiB(true);
    const double heapBefore = heapInUseMiB();

    double worstDelay = 0;
    double lost = 0;
    double residentDuring = 0;
    double residentAfterFlood = 0;
    double idleSettled = 0;
    IdleAfterFlood idle;
    std::size_t sent = 0;
    std::printf("  flood of %zu frames at %zu frames/s:\n", floodFrames, framesPerSecond);
    for (auto _ : state) {
        runSession(plant, [&](Service& service) -> asio::awaitable<void> {
            bool running = true;
            asio::co_spawn(co_await asio::this_coro::executor,
                           measureLoopDelay(running, worstDelay), asio::detached);
            auto stream = co_await service.startSession(plant.adapter());
            co_await drainFor(stream, 3s);
            // The flood on a thread of its own, paced in batches of 100 frames.
            std::atomic<bool> flooding = true;
            std::thread sender([&] {
                const auto start = Clock::now();
                for (std::size_t index = 0; index < frames.size(); ++index) {
                    if (::send(flooder, frames[index].data(), frames[index].size(), 0) > 0) {
                        ++sent;
                    }
                    if (index % 100 == 99) {
                        std::this_thread::sleep_until(
                            start + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(double(index + 1) /
                                                                      double(framesPerSecond))));
                    }
                }
                flooding = false;
            });
            while (flooding) {
                co_await drainFor(stream, 200ms);
                residentDuring = std::max(residentDuring, residentMiB());
            }
            sender.join();
            // The forged devices draw automatic Gets and, those that look like controllers,
            // directed Identify requests: the protocol's own traffic, once per device.
            idle = co_await idleAfterFlood(stream, plant.adapter(), 600s);
            residentAfterFlood = residentMiB();
            const auto before = cpuSeconds(RUSAGE_SELF);
            co_await drainFor(stream, 10s);
            idleSettled = (cpuSeconds(RUSAGE_SELF) - before) / 10.0 * 100.0;
            lost = co_await lostFrames(service, plant.adapter());
            running = false;
        });
        state.SetIterationTime(double(floodFrames) / double(framesPerSecond));
    }
    ::close(flooder);
    const double residentAfterStop = residentMiB(true);
    const double heapAfterStop = heapInUseMiB();
    std::printf("    resident memory after the stop %.1f MiB (%+.1f MiB against %.1f MiB before, "
                "after malloc_trim; the one-time tables were loaded before); heap in use %+.1f "
                "MiB\n",
                residentAfterStop, residentAfterStop - residentBefore, residentBefore,
                heapAfterStop - heapBefore);
    state.counters["frames_sent"] = double(sent);
    state.counters["lost_frames"] = lost;
    state.counters["worst_loop_delay_ms"] = worstDelay;
    state.counters["rss_before_MiB"] = residentBefore;
    state.counters["rss_during_MiB"] = residentDuring;
    state.counters["rss_after_flood_MiB"] = residentAfterFlood;
    state.counters["rss_after_stop_MiB"] = residentAfterStop;
    state.counters["heap_kept_MiB"] = heapAfterStop - heapBefore;
    for (std::size_t window = 0; window < std::min<std::size_t>(idle.windows.size(), 3); ++window) {
        state.counters["idle_cpu_pct_" + std::to_string(window * 10) + "_" +
                       std::to_string(window * 10 + 10) + "s"] = idle.windows[window];
    }
    // -1 when no 10 s window fell under 1 % within the limit.
    state.counters["under_1pct_after_s"] = idle.quietAfterSeconds.value_or(-1.0);
    state.counters["settle_s"] = double(idle.windows.size() * 10);
    state.counters["idle_cpu_pct_settled"] = idleSettled;
}

BENCHMARK(BM_TimeToFirstCompleteSnapshot)
    ->Arg(50)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodRecovery)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleMonitoringCPU)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

/// Why the plant cannot run here; empty when it can.
std::string unavailableReason() {
    if (::geteuid() != 0) {
        return "not running as root";
    }
    const auto probe = "qmbench-probe-" + std::to_string(::getpid());
    if (std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str()) != 0) {
        return "'ip netns add' is unavailable";
    }
    if (std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str()) != 0) {
        return "'ip netns del' is unavailable";
    }
    return {};
}

} // namespace
} // namespace profinet::lab

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (const auto reason = profinet::lab::unavailableReason(); !reason.empty()) {
        std::fprintf(stderr,
                     "SessionBenchmarks needs root and network namespaces (%s); nothing run\n",
                     reason.c_str());
        return 0;
    }
    // Defaults for a build-tree run; the environment wins.
    ::setenv("QUILLMONT_LAB_DIR", QUILLMONT_DEFAULT_LAB_DIR, 0);
    ::setenv("QUILLMONT_BIN_DIR", QUILLMONT_DEFAULT_BIN_DIR, 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
