// The service's footprint: the resident memory of a runtime whose adapter buffer is full of
// snapshots of a 250-device plant (in this process, over a backend that replays them), and the
// CPU time of the real Vantorel while it monitors the simulated 250-device plant with a client
// attached that polls as the application does, and nothing happening. Needs root and network namespaces for the second part; says
// so and skips it where they are missing. Goals: under 60 MB, under 1 % of one core.

#include "lab/LabPlant.hpp"
#include "support/ProcessFootprint.hpp"

#include "client/VantorelClient.hpp"
#include "protocol/VantorelCodec.hpp"
#include "runtime/VantorelRuntime.hpp"
#include "runtime/VantorelSnapshotEncoder.hpp"
#include "station/ProfinetStationCorrelator.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

namespace profinet {
namespace {

using profinet::testing::cpuSeconds;
using profinet::testing::residentKilobytes;

// Replays one snapshot over and over as the adapter's session.
class ReplayBackend final : public VantorelBackend {
public:
    explicit ReplayBackend(ProfinetDiscoveryEvent event) : event(std::move(event)) {}
    // Holds nothing to push through until startSession has run; a later session replaces it, so
    // fullBuffers always feeds the latest stream.
    runtime::StreamProducer<ProfinetDiscoveryEvent> producer;
    ProfinetDiscoveryEvent event;

    // Reports no adapters; the benchmark names "pn0" itself when it starts monitoring.
    asio::awaitable<std::vector<ProfinetDCPNetworkInterface>> availableInterfaces() override {
        co_return std::vector<ProfinetDCPNetworkInterface>{};
    }
    asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
    startSession(std::string, std::optional<ProfinetDCPRefreshRequest>) override {
        auto [stream, newProducer] = runtime::makeStream<ProfinetDiscoveryEvent>(4096);
        producer = std::move(newProducer);
        // A structured binding is not moved implicitly on return, so the explicit std::move is
        // what hands the stream over instead of asking for a copy.
        co_return std::move(stream);
    }
    // Like the operations below, this finishes without suspending and returns a default result, so
    // an answer from the backend adds neither waiting nor device data to the measurement.
    asio::awaitable<VantorelBackendResult<void>> requestRefresh(ProfinetDCPRefreshRequest) override {
        co_return VantorelBackendResult<void>{};
    }
    asio::awaitable<void> stopSession(std::string) override { co_return; }
    asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
    getDeviceDetails(ProfinetDCPGetRequest) override {
        co_return ProfinetDCPGetResult{};
    }
    asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice, int64_t) override {
        co_return ProfinetTargetResolutionResult{};
    }
    asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
    signal(ProfinetDCPSignalRequest) override {
        co_return ProfinetDCPSignalResult{};
    }
    asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest) override {
        co_return ProfinetConfigurationResult{};
    }
    asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command) override {
        co_return ProfinetNetworkInterfaceIPv4Reply{};
    }
};

// As a session reports the plant: each device answering DCP, and its two ports heard by LLDP.
ProfinetDiscoveryEvent snapshotOf250Devices() {
    // Ends up with 750 records: for each of the 250 devices one DCP record followed by two LLDP
    // records.
    std::vector<ProfinetDCPDevice> devices;
    for (int index = 0; index < 250; ++index) {
        ProfinetDCPDevice device;
        char mac[32];
        // Each device takes a block of four addresses, its own and the next ones for its ports, so
        // no two records share a MAC. Index 249 gives 249 / 64 = 3 and (249 % 64) * 4 = 228, hence
        // 28:63:36:a1:03:e4, with ports at e5 and e6. The last byte peaks at 63 * 4 + 2 = 254, so
        // it stays within two hex digits.
        std::snprintf(mac, sizeof mac, "28:63:36:a1:%02x:%02x", index / 64, (index % 64) * 4);
        device.macAddress = mac;
        device.interfaceName = "pn0";
        // Hosts run from 1 to 250, which keeps the last octet valid; many more devices would need
        // a second octet, as the MAC already has.
        device.ipAddress = "192.168.0." + std::to_string(index + 1);
        device.subnetMask = "255.255.255.0";
        device.deviceName = "station-" + std::to_string(index);
        device.dcpDeviceName = device.deviceName;
        device.deviceType = "ET 200SP";
        device.vendorID = 42;
        device.deviceID = 0x0313;
        device.deviceRole = 1;
        device.lldpChassisID = device.deviceName;
        device.lldpPortID = "port-001." + *device.deviceName;
        device.lldpSystemDescription = "SIEMENS, SIMATIC ET 200SP, IM155-6 PN ST, HW: 3, FW: V4.2.1";
        device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
        devices.push_back(device);
        for (int port = 1; port <= 2; ++port) {
            ProfinetDCPDevice neighbour;
            std::snprintf(mac, sizeof mac, "28:63:36:a1:%02x:%02x", index / 64,
                          (index % 64) * 4 + port);
            neighbour.macAddress = mac;
            neighbour.interfaceName = "pn0";
            // The ports have MACs of their own, so the chassis ID, system name and management
            // address repeated from the device are what tie these records to it.
            neighbour.lldpChassisID = device.deviceName;
            neighbour.lldpPortID = "port-00" + std::to_string(port) + "." + *device.deviceName;
            neighbour.lldpSystemName = device.deviceName;
            neighbour.lldpManagementAddress = device.ipAddress;
            neighbour.lldpTTL = 20;
            neighbour.discoverySources = {ProfinetDCPDiscoverySource::lldp};
            devices.push_back(neighbour);
        }
    }
    // Must come before the return below, which moves the device list away.
    auto stations = ProfinetStationCorrelator::correlate(devices, {}, now());
    return ProfinetDiscoveryEvent::snapshotUpdated(std::move(devices), std::move(stations));
}

// Compares the resident size of the whole process before anything is built and after 3000 replayed
// snapshots. The difference therefore also holds the backend's own copy of the event and the asio
// context, not the buffer alone.
void fullBuffers() {
    const auto before = residentKilobytes(::getpid());
    asio::io_context context;
    auto backend = std::make_shared<ReplayBackend>(snapshotOf250Devices());
    auto runtime = VantorelRuntime::make(context.get_executor(), backend);
    asio::co_spawn(context, runtime->handle(VantorelCommand::startMonitoring("pn0")),
                   asio::detached);
    // Runs the start command far enough for the runtime to call startSession, which sets the
    // producer the loop below pushes through.
    context.run_for(std::chrono::milliseconds(100));
    for (int index = 0; index < 3000; ++index) {
        backend->producer.push(backend->event);
        // An io_context that ran out of work stays stopped, and poll would then return at once
        // without running a handler. Polling after each push lets the runtime take the event in
        // before the next one arrives, so events do not pile up in the stream.
        context.restart();
        context.poll();
    }
    std::promise<std::optional<VantorelRuntime::BufferStatistics>> promise;
    auto future = promise.get_future();
    asio::co_spawn(context, runtime->bufferStatistics("pn0"),
                   [&promise](std::exception_ptr, auto statistics) {
                       promise.set_value(statistics);
                   });
    context.restart();
    context.run_for(std::chrono::milliseconds(100));
    const auto statistics = future.get();
    const auto after = residentKilobytes(::getpid());
    std::printf("full buffer: %zu snapshots of 250 devices kept (%zu bytes of JSON, %llu dropped)\n",
                statistics ? statistics->events : 0, statistics ? statistics->bytes : 0,
                statistics ? static_cast<unsigned long long>(statistics->dropped) : 0ULL);
    std::printf("resident memory: %.1f MB with the buffer full (%.1f MB before; goal: under 60 MB)\n",
                static_cast<double>(after) / 1024.0, static_cast<double>(before) / 1024.0);
}

// One snapshot event of the 250-device plant written for the buffer: whole through the codec,
// and by the runtime's encoder when every station has a new time (a plant at rest) and when
// nothing changed.
void snapshotWriting() {
    const auto event = snapshotOf250Devices();
    const auto& snapshot = std::get<ProfinetDiscoveryEvent::SnapshotUpdated>(event.payload);
    const auto devices = snapshot.devices.values();
    // A changeable copy, since the stations' times are moved on below while the snapshot keeps the
    // originals.
    auto stations = snapshot.stations.values();
    constexpr int rounds = 20;
    // Gives the mean per round, not the total: 50 ms over 20 rounds reads as 2.5 ms.
    const auto millisecondsPerRound = [](auto start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               rounds;
    };
    std::size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        // Building the event value is timed along with the encoding. The size is the same
        // document's each round but for the time written, so the last one kept is enough for the
        // report.
        bytes = VantorelCodec::encode(
                    VantorelEvent{1, now(), VantorelEventValue::snapshot(devices, stations)})
                    ->size();
    }
    const double whole = millisecondsPerRound(start);
    // The lists as a session hands them over: every station a new record, or all shared.
    std::vector<SharedRecords<ProfinetStation>> restampedLists;
    for (int round = 0; round < rounds; ++round) {
        for (auto& station : stations) {
            // The steps add up over the rounds, 5 s in the first list and 100 s in the twentieth,
            // so each list differs from the one encoded before it.
            station.lastSeen += std::chrono::seconds(5);
        }
        restampedLists.emplace_back(stations);
    }
    // One encoder serves both measurements. Its first encode stays outside the clock, so that even
    // the first timed round follows an earlier snapshot.
    VantorelSnapshotEncoder encoder;
    (void)encoder.encode(1, now(), snapshot.devices, snapshot.stations);
    start = std::chrono::steady_clock::now();
    for (const auto& restamped : restampedLists) {
        (void)encoder.encode(1, now(), snapshot.devices, restamped);
    }
    const double restamped = millisecondsPerRound(start);
    start = std::chrono::steady_clock::now();
    // The loop above ended with this very list, so each round here hands the encoder the same
    // records as its previous call. Reordering the two loops would change what is measured.
    for (int round = 0; round < rounds; ++round) {
        (void)encoder.encode(1, now(), snapshot.devices, restampedLists.back());
    }
    const double unchanged = millisecondsPerRound(start);
    std::printf("snapshot of 250 devices (%zu records, %zu bytes of JSON): %.2f ms written whole, "
                "%.2f ms with every station's time new, %.2f ms unchanged\n",
                snapshot.devices.size() + stations.size(), bytes, whole, restamped, unchanged);
}

void idleMonitoring() {
    if (::geteuid() != 0) {
        std::printf("idle monitoring: needs root and network namespaces; skipped\n");
        return;
    }
    // Declared first so that it outlives the service and the client, which both work in it.
    lab::LabPlant plant(lab::LabPlant::plantFile("bench-250.json"));
    if (!plant.isUp()) {
        std::printf("idle monitoring: the plant did not come up (%s); skipped\n",
                    plant.error().c_str());
        return;
    }
    // The process ID keeps the sockets of two runs at the same time apart.
    const auto directory = std::filesystem::temp_directory_path() /
                           ("vantorel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto path = (directory / "service.sock").string();
    // Another build of the service may be compared on the same plant and machine load.
    const char* other = std::getenv("QUILLMONT_BENCH_VANTOREL");
    const std::string program =
        other != nullptr ? std::string(other) : std::string(QUILLMONT_DEFAULT_BIN_DIR) + "/Vantorel";
    // Forks before the context's thread is started below. The child replaces itself with ip, which
    // in turn replaces itself with the service, so this process ID is the service's own and its
    // CPU time and memory can be read by it.
    const pid_t service = ::fork();
    if (service == 0) {
        const auto ns = plant.engineeringNamespace();
        ::execlp("ip", "ip", "netns", "exec", ns.c_str(), program.c_str(), "--socket",
                 path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits for the service to create its socket, at most 100 * 50 ms = 5 s.
    for (int attempt = 0; attempt < 100 && !std::filesystem::is_socket(path); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    asio::io_context context;
    // Without the guard, run would return as soon as the client had nothing pending, and later
    // answers would never be delivered.
    auto work = asio::make_work_guard(context);
    // Handlers run on this thread while the main thread blocks on their futures; running both on
    // one thread would deadlock.
    std::thread thread([&] { context.run(); });
    {
        VantorelClient client(context.get_executor(), path);
        std::promise<VantorelClientResult> started;
        client.perform(VantorelCommand::startMonitoring(plant.adapter()),
                       [&started](VantorelClientResult result) { started.set_value(result); });
        started.get_future().get();
        // The client polls as the application does, every 200 ms.
        uint64_t after = 0;
        std::map<std::string, std::pair<std::size_t, std::size_t>> eventsByCase;
        // Both calls share the sequence reached so far, so the counted window starts with events
        // newer than those of the warm-up. The end is checked only between polls, so a window can
        // overrun by one poll and its pause.
        const auto pollFor = [&](std::chrono::seconds duration, bool count) {
            const auto end = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < end) {
                // A promise can be set only once, so each poll has its own.
                std::promise<VantorelClientResult> polled;
                client.perform(VantorelCommand::pollEvents(plant.adapter(), after),
                               [&polled](VantorelClientResult result) {
                                   polled.set_value(std::move(result));
                               });
                const auto result = polled.get_future().get();
                // A failed poll leaves the sequence as it was, and the next one asks from the same
                // point again.
                if (result) {
                    for (const auto& event : result->events) {
                        after = event.sequence;
                        if (count) {
                            auto& entry = eventsByCase[std::string(event.value.caseName())];
                            entry.first += 1;
                            // Encoded again in this process only to learn its size; that work does
                            // not count towards the service's CPU time. An event that cannot be
                            // encoded adds 0 bytes.
                            entry.second += VantorelCodec::encode(event).value_or("").size();
                        }
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        };
        pollFor(std::chrono::seconds(10), false); // every device found
        const double cpuBefore = cpuSeconds(service);
        const auto start = std::chrono::steady_clock::now();
        pollFor(std::chrono::seconds(20), true);
        const double cpu = cpuSeconds(service) - cpuBefore;
        // Measured rather than taken as 20 s because of the overrun; 0.2 s of CPU over 20 s would
        // be 1 %.
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("idle monitoring of 250 devices: %.2f %% of one core over %.0f s "
                    "(goal: under 1 %%), resident memory %.1f MB\n",
                    100.0 * cpu / wall, wall,
                    static_cast<double>(residentKilobytes(service)) / 1024.0);
        for (const auto& [name, entry] : eventsByCase) {
            std::printf("  %s events: %.1f per second, %.0f bytes of JSON per second\n",
                        name.c_str(), static_cast<double>(entry.first) / wall,
                        static_cast<double>(entry.second) / wall);
        }
    }
    // The client is already gone here, as its scope has closed. The thread must be joined before
    // it is destroyed, or the program would terminate.
    work.reset();
    context.stop();
    thread.join();
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    // Only after waitpid, when the service no longer uses its socket.
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace profinet

int main() {
    if (!std::getenv("QUILLMONT_LAB_DIR")) {
        ::setenv("QUILLMONT_LAB_DIR", QUILLMONT_DEFAULT_LAB_DIR, 0);
    }
    // Runs first because it reads the resident size of the whole process, which memory left over
    // from the other parts would raise.
    profinet::fullBuffers();
    profinet::snapshotWriting();
    profinet::idleMonitoring();
    return 0;
}
