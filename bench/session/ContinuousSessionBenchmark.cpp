// Continuous discovery sessions against the simulated plant: how long the first complete picture
// of 50, 250 and 1,000 devices takes, how many received frames were lost on the way (by the
// kernel or by the session's reader), and what monitoring 250 and 1,000 idle devices costs in
// CPU time. Needs root and network namespaces; where they are missing it says so and exits 0.

#include "lab/LabPlant.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "platform/linux/ProfinetLocalARPTable.hpp"
#include "runtime/Race.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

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
            // simulator is another process and not counted.
            const auto before = cpuSeconds(RUSAGE_SELF);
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
    state.counters["events_per_min"] = static_cast<double>(events) * perMinute;
    state.counters["lost_frames"] = lost;
}

BENCHMARK(BM_TimeToFirstCompleteSnapshot)
    ->Arg(50)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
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
