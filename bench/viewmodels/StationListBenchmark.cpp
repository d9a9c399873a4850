// The station list per keystroke with 2,000 stations: the search field's text changes by one
// character and the main window's state filters the stations, rebuilds the list's rows and
// hands them to the list model; also a change of filter, the arrival of a new station list
// (which prepares the search texts and reconciles the selection) and, for contrast, the
// correlator's sort that puts the stations in the order the list keeps.
//
// After the Google Benchmark runs it types a query once more, character by character (the
// median over the keystrokes of 25 runs), and exits 1 when a keystroke takes 16 ms or more:
// one frame at 60 Hz.

#include "station/ProfinetStationCorrelator.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace profinet;

constexpr std::size_t stationCount = 2'000;
constexpr double keystrokeGoalMilliseconds = 16.0;
const QString typedQuery = QStringLiteral("plc-line-17");

/// A state whose stations the benchmark sets.
class BenchmarkAppState : public quillmont::ProfinetAppState {
public:
    using ProfinetAppState::setStations;
};

std::string macText(uint64_t value) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(value >> 40 & 0xff),
                  unsigned(value >> 32 & 0xff), unsigned(value >> 24 & 0xff),
                  unsigned(value >> 16 & 0xff), unsigned(value >> 8 & 0xff),
                  unsigned(value & 0xff));
    return text;
}

/// A plant of `count` stations: three of four DCP-verified with vendor, type, order and serial
/// number and two LLDP ports each; the rest seen by ARP only.
std::vector<ProfinetStation> plant(std::size_t count) {
    std::vector<ProfinetStation> stations;
    stations.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        ProfinetStation station;
        const auto mac = macText(0x001b1b000000ULL + index * 4);
        station.interfaceName = "eth1";
        const bool verified = index % 4 != 3;
        const std::string name = "plc-line-" + std::to_string(index);
        station.id = "eth1-" + std::string(verified ? "dcp-" : "arp-") + mac;
        station.displayName = verified ? name : mac;
        const std::string address =
            "10.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        if (verified) {
            ProfinetInterfaceIdentity identity;
            identity.macAddress = mac;
            identity.stationName = name;
            identity.ipAddress = address;
            station.interfaceIdentity = identity;
            station.vendorName = index % 3 == 0 ? "Siemens AG" : "Phoenix Contact";
            station.deviceType = "CPU 1516-3 PN/DP";
            station.orderNumber = "6ES7 516-3AN01-0AB0";
            station.serialNumber = "S C-H5N" + std::to_string(10000 + index);
            for (uint64_t port = 1; port <= 2; ++port) {
                ProfinetPort entry;
                entry.macAddress = macText(0x001b1b000000ULL + index * 4 + port);
                entry.portID = "port-00" + std::to_string(port);
                entry.systemName = name;
                station.ports.push_back(entry);
            }
        } else {
            ProfinetObservation observation;
            observation.interfaceName = "eth1";
            observation.source = ProfinetDCPDiscoverySource::arp;
            observation.sourceMAC = mac;
            observation.ipAddress = address;
            station.observations.push_back(observation);
        }
        stations.push_back(std::move(station));
    }
    ProfinetStationCorrelator::sortStations(stations);
    return stations;
}

struct Fixture {
    BenchmarkAppState state;
    quillmont::ContentViewModel content;
    Fixture() {
        state.setStations(plant(stationCount));
        content.setAppState(&state);
        content.setFilter("all");
    }
};

void BM_Keystroke(benchmark::State& run) {
    Fixture fixture;
    std::size_t length = 0;
    for (auto _ : run) {
        // Typing the query and deleting it again: every step is one keystroke.
        length = (length + 1) % (std::size_t(typedQuery.size()) * 2);
        const auto shown = length <= std::size_t(typedQuery.size())
                               ? length
                               : std::size_t(typedQuery.size()) * 2 - length;
        fixture.content.setSearchText(typedQuery.left(qsizetype(shown)));
        benchmark::DoNotOptimize(fixture.content.visibleStationCount());
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

void BM_FilterChange(benchmark::State& run) {
    Fixture fixture;
    const char* filters[] = {"siemensAndProfinet", "all", "configured", "unresolved"};
    std::size_t index = 0;
    for (auto _ : run) {
        fixture.content.setFilter(filters[index++ % 4]);
        benchmark::DoNotOptimize(fixture.content.visibleStationCount());
    }
}
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

void BM_NewStationList(benchmark::State& run) {
    Fixture fixture;
    fixture.content.setSearchText("line-1");
    auto first = plant(stationCount);
    auto second = first;
    second.front().displayName += "x";
    bool toggle = false;
    for (auto _ : run) {
        fixture.state.setStations(toggle ? first : second);
        toggle = !toggle;
        benchmark::DoNotOptimize(fixture.content.visibleStationCount());
    }
}
BENCHMARK(BM_NewStationList)->Unit(benchmark::kMillisecond);

void BM_CorrelatorSort(benchmark::State& run) {
    auto stations = plant(stationCount);
    for (auto _ : run) {
        std::reverse(stations.begin(), stations.end());
        ProfinetStationCorrelator::sortStations(stations);
        benchmark::DoNotOptimize(stations.data());
    }
}
BENCHMARK(BM_CorrelatorSort)->Unit(benchmark::kMillisecond);

double medianKeystrokeMilliseconds() {
    Fixture fixture;
    std::vector<double> samples;
    for (int repetition = 0; repetition < 25; ++repetition) {
        for (qsizetype length = 1; length <= typedQuery.size(); ++length) {
            const auto start = std::chrono::steady_clock::now();
            fixture.content.setSearchText(typedQuery.left(length));
            const auto end = std::chrono::steady_clock::now();
            samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        fixture.content.setSearchText(QString());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settingsFolder;
    setenv("XDG_CONFIG_HOME", settingsFolder.path().toUtf8().constData(), 1);
    QCoreApplication::setOrganizationName("QuillmontBenchmarks");
    QCoreApplication application(argc, argv);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double median = medianKeystrokeMilliseconds();
    std::printf("Station list, %zu stations: %.2f ms per keystroke (median; goal under %.0f ms)\n",
                stationCount, median, keystrokeGoalMilliseconds);
    return median < keystrokeGoalMilliseconds ? 0 : 1;
}
