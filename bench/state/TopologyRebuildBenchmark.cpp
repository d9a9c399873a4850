// The topology rebuild of the application state with 2,000 stations of four LLDP ports each
// and an RPC inventory of four port records per station. The main thread only computes the
// input signature and hands copies of the inputs to the background rebuild; the goal is that
// share under 5 ms. The background build and comparison are timed for contrast.
//
// After the Google Benchmark runs it times the main thread's share once more (the median of
// 25 schedules, in CPU time of the main thread, so that other load on the machine does not
// count) and exits 1 when that is 5 ms or more.

#include "state/ProfinetAppState.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using namespace profinet;
using quillmont::ProfinetAppState;

constexpr std::size_t stationCount = 2'000;
constexpr double mainThreadGoalMilliseconds = 5.0;

std::string macText(uint64_t value) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(value >> 40 & 0xFF),
                  unsigned(value >> 32 & 0xFF), unsigned(value >> 24 & 0xFF),
                  unsigned(value >> 16 & 0xFF), unsigned(value >> 8 & 0xFF),
                  unsigned(value & 0xFF));
    return text;
}

struct Plant {
    ProfinetDCPNetworkInterface adapter{"eth0",
                                        std::nullopt,
                                        std::nullopt,
                                        "02:00:00:00:00:01",
                                        ProfinetDCPInterfaceKind::physical,
                                        ProfinetDCPInterfaceTransport::ethernet,
                                        true,
                                        true,
                                        true,
                                        ProfinetDCPInterfaceLinkStatus::active,
                                        {"10.0.0.254"}};
    std::vector<ProfinetDCPDevice> devices;
    std::vector<ProfinetStation> stations;
    ProfinetAppState::RPCInventoryMap inventories;
};

Plant plant(std::size_t count) {
    const Date seen = dateFromSecondsSince1970(1.7e9);
    Plant result;
    for (std::size_t index = 0; index < count; ++index) {
        const uint64_t base = 0x001b1b000000ULL + index * 8;
        const std::string name =
            "line-" + std::to_string(index / 50) + "-io-" + std::to_string(index);
        const std::string address =
            "10.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        ProfinetDCPDevice device;
        device.macAddress = macText(base);
        device.interfaceName = "eth0";
        device.ipAddress = address;
        device.dcpDeviceName = name;
        device.vendorID = 0x002A;
        device.deviceID = 0x0313;
        device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
        result.devices.push_back(device);

        ProfinetStation station;
        station.id = "eth0-dcp-" + device.macAddress;
        station.interfaceName = "eth0";
        station.displayName = name;
        station.deviceType = "ET 200SP";
        station.interfaceIdentity =
            ProfinetInterfaceIdentity(device.macAddress, name, address, {}, {}, {}, seen);
        ProfinetRPCInventorySnapshot inventory;
        inventory.host = address;
        inventory.loadedAt = seen;
        for (std::size_t port = 0; port < 4; ++port) {
            const std::string portID = "port-00" + std::to_string(port + 1);
            station.ports.emplace_back(macText(base + 1 + port), portID, name, name, address, 20,
                                       std::nullopt, seen);
            ProfinetRPCPortRecord record;
            record.subslot = uint16_t(0x8001 + port);
            // A PDPortDataReal record of a port with one peer is about a hundred bytes.
            record.rawData.assign(112, uint8_t(index + port));
            ProfinetRPCPortDataReal data{0, record.subslot, portID, {}};
            if (index > 0 && port == 0) {
                ProfinetRPCPortPeer peer;
                peer.peerChassisID =
                    "line-" + std::to_string((index - 1) / 50) + "-io-" + std::to_string(index - 1);
                peer.peerPortID = "port-002";
                peer.linkState = 1;
                data.peers.push_back(peer);
            }
            record.portData = data;
            inventory.portRecords.push_back(std::move(record));
        }
        station.firstSeen = seen;
        station.lastSeen = seen;
        result.inventories.emplace("eth0-" + device.macAddress, std::move(inventory));
        result.stations.push_back(std::move(station));
    }
    return result;
}

const Plant& thePlant() {
    static const Plant value = plant(stationCount);
    return value;
}

/// The state with the plant's adapter selected and its stations, devices and inventories.
class LoadedState : public ProfinetAppState {
public:
    explicit LoadedState(const Plant& input) {
        setInterfaces({input.adapter});
        selectInterface("eth0", false);
        setDevices(input.devices);
        setStations(input.stations);
        setRPCInventoryByDeviceID(input.inventories);
    }
};

void inputSignature(benchmark::State& state) {
    const Plant& input = thePlant();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProfinetAppState::topologyInputSignature(
            input.adapter, input.stations, input.inventories, std::nullopt));
    }
    state.counters["stations"] = double(input.stations.size());
}

/// One schedule as the main thread runs it: signature, copies, hand-over. Each one alternates
/// the reference so that the signature differs and the rebuild really starts.
void scheduleOnTheMainThread(benchmark::State& state) {
    LoadedState loaded(thePlant());
    ProfinetTopologySnapshot reference;
    reference.interfaceName = "eth0";
    bool withReference = false;
    for (auto _ : state) {
        state.PauseTiming();
        withReference = !withReference;
        loaded.setTopologyReference(withReference ? std::optional(reference) : std::nullopt);
        state.ResumeTiming();
        loaded.scheduleTopologyRebuild();
    }
}

void backgroundRebuild(benchmark::State& state) {
    const Plant& input = thePlant();
    for (auto _ : state) {
        auto records = ProfinetAppState::rpcPortRecordsByStation(input.inventories, input.devices,
                                                                 input.stations);
        benchmark::DoNotOptimize(
            ProfinetTopologyBuilder::build(input.stations, input.adapter, records));
    }
}

BENCHMARK(inputSignature)->Unit(benchmark::kMillisecond);
BENCHMARK(scheduleOnTheMainThread)->Unit(benchmark::kMillisecond);
BENCHMARK(backgroundRebuild)->Unit(benchmark::kMillisecond);

/// Milliseconds of CPU the calling thread has used: the main thread's share, whatever else
/// the machine runs meanwhile.
double threadCPUMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct Shares {
    double cpuMilliseconds;
    double wallMilliseconds;
};

/// The medians of 25 schedules.
Shares medianSchedule() {
    LoadedState loaded(thePlant());
    ProfinetTopologySnapshot reference;
    reference.interfaceName = "eth0";
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int round = 0; round < 25; ++round) {
        loaded.setTopologyReference(round % 2 == 0 ? std::optional(reference) : std::nullopt);
        const double cpuStart = threadCPUMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        loaded.scheduleTopologyRebuild();
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpu.push_back(threadCPUMilliseconds() - cpuStart);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    // The state reads its scan settings: give it a settings folder of its own.
    QTemporaryDir settingsFolder;
    setenv("XDG_CONFIG_HOME", settingsFolder.path().toUtf8().constData(), 1);
    QCoreApplication::setOrganizationName("QuillmontBenchmarks");
    QCoreApplication application(argc, argv);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const Shares median = medianSchedule();
    std::printf("Main thread's share of a topology rebuild of %zu stations: %.2f ms of CPU "
                "(goal under %.0f ms), %.2f ms elapsed\n",
                stationCount, median.cpuMilliseconds, mainThreadGoalMilliseconds,
                median.wallMilliseconds);
    return median.cpuMilliseconds < mainThreadGoalMilliseconds ? 0 : 1;
}
