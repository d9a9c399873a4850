// Time of one correlation of n device records against n previous stations, on a synthetic plant
// shaped like a real one: PROFINET devices whose interface answers DCP and ARP and whose two
// ports speak LLDP from the next MACs, a catalogue of a dozen products shared by many devices,
// a few hosts seen only by ARP or the routed scan, and some churn since the previous pass.

#include "BenchmarkSupport.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "session/ProfinetDiscoveryEventCoalescer.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "text/L10n.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

namespace profinet {
namespace {

using Source = ProfinetDCPDiscoverySource;

struct Product {
    const char* orderNumber;
    const char* deviceType;
    uint16_t vendorID;
    uint16_t deviceID;
};

constexpr Product catalogue[] = {
    {"6ES7 516-3AN01-0AB0", "S7-1500", 0x2A, 0x010E},
    {"6ES7 155-6AU01-0BN0", "ET 200SP", 0x2A, 0x0313},
    {"6ES7 155-5AA01-0AB0", "ET 200MP", 0x2A, 0x0313},
    {"6GK5 208-0BA00-2AC2", "SCALANCE XC208", 0x2A, 0x0A01},
    {"6SL3 210-1KE11-8UF2", "SINAMICS G120", 0x2A, 0x0505},
    {"6AV2 124-0MC01-0AX0", "TP1200", 0x2A, 0x0A02},
    {"750-375", "WAGO 750-375", 0x011D, 0x02FD},
    {"2688556", "AXL F BK PN", 0x00B0, 0x0155},
    {"FEN20-4DIP", "TBEN-S", 0x013D, 0x0203},
    {"EK9300", "EK9300 PROFINET", 0x0120, 0x0009},
    {"ABB-PN", "PNQ22", 0x001A, 0x0001},
    {"MVK-PN", "MVK Pro", 0x012F, 0x0300},
};

using bench::macText;

std::string ipText(std::size_t index) {
    return "10." + std::to_string(index / 65536 % 256) + "." + std::to_string(index / 256 % 256) +
           "." + std::to_string(index % 256 + 1);
}

/// The device records of physical device `index`: one DCP/ARP interface and two LLDP ports, or
/// a host seen by ARP or the routed scan only. `generation` changes some addresses.
std::vector<ProfinetDCPDevice> sightings(std::size_t index, int generation) {
    const std::string name = "line-" + std::to_string(index / 50) + "-io-" + std::to_string(index);
    const std::string ip = ipText(index + (generation > 0 && index % 20 == 0 ? 700000 : 0));
    ProfinetDCPDevice record;
    record.interfaceName = "eth0";
    record.ipAddress = ip;
    if (index % 25 == 7) { // a PC or HMI panel without PROFINET
        record.macAddress = macText(0x020000000000ULL + index);
        record.discoverySources = {index % 2 ? Source::arp : Source::routedIP};
        return {record};
    }
    const Product& product = catalogue[index % std::size(catalogue)];
    const uint64_t interfaceMAC = 0x001b1b000000ULL + uint64_t(index) * 4;
    record.macAddress = macText(interfaceMAC);
    record.discoverySources = {Source::dcpIdentify, Source::arp};
    record.subnetMask = "255.255.0.0";
    record.dcpDeviceName = name;
    record.deviceType = product.deviceType;
    record.vendorID = product.vendorID;
    record.deviceID = product.deviceID;
    record.orderNumber = product.orderNumber;
    std::vector<ProfinetDCPDevice> records{record};
    for (int port = 1; port <= 2; ++port) {
        ProfinetDCPDevice lldp;
        lldp.interfaceName = "eth0";
        lldp.macAddress = macText(interfaceMAC + uint64_t(port));
        lldp.discoverySources = {Source::lldp};
        lldp.lldpSystemName = name;
        lldp.lldpChassisID = name;
        lldp.lldpPortID = "port-00" + std::to_string(port);
        lldp.lldpManagementAddress = ip;
        lldp.lldpTTL = 20;
        records.push_back(lldp);
    }
    return records;
}

struct Plant {
    std::vector<ProfinetDCPDevice> devices;
    std::vector<ProfinetStation> previous;
};

/// `count` current records against `count` previous stations: the previous pass saw `count`
/// physical devices; this pass sees about a third of them again (three records each), a few
/// with a new address, and some devices that are new.
Plant plant(std::size_t count) {
    Plant result;
    std::vector<ProfinetDCPDevice> earlier;
    for (std::size_t index = 0; index < count; ++index) {
        for (auto& record : sightings(index, 0)) {
            earlier.push_back(std::move(record));
        }
    }
    result.previous =
        ProfinetStationCorrelator::correlate(earlier, {}, dateFromSecondsSince1970(1e9));
    // Known devices in random order (each once), every 20th one new since the previous pass.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (std::size_t index = 0; result.devices.size() < count; ++index) {
        const std::size_t device = index % 20 == 19 ? count + index : order[index];
        for (auto& record : sightings(device, 1)) {
            if (result.devices.size() < count) {
                result.devices.push_back(std::move(record));
            }
        }
    }
    return result;
}

void correlate(benchmark::State& state) {
    L10n::useTable({});
    const Plant input = plant(std::size_t(state.range(0)));
    const Date now = dateFromSecondsSince1970(1e9 + 5);
    std::size_t stations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProfinetStation> previous = input.previous;
        state.ResumeTiming();
        auto result = ProfinetStationCorrelator::correlate(input.devices, std::move(previous), now);
        stations = result.size();
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        result.clear(); // not part of the call
        state.ResumeTiming();
    }
    state.counters["previous"] = double(input.previous.size());
    state.counters["stations"] = double(stations);
    state.SetComplexityN(state.range(0));
}

BENCHMARK(correlate)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

/// A flush timer that never fires: the benchmark flushes by hand.
class NoFlushTimer final : public ProfinetFlushTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void cancel() override {}
};

/// One coalesced flush of a session's collection of 1,000 or 4,000 devices (about 2.9 records
/// and one station each; range 1) in which one device changed its address since the last
/// flush: with the change known (range 0 is 1) and, as before it was, with the whole collection
/// correlated (range 0 is 0). The time includes joining the change into the session's
/// collection and the snapshot event the changed station yields; it should hardly grow with the
/// plant when the change is known.
void flushOneChange(benchmark::State& state) {
    L10n::useTable({});
    const bool changesKnown = state.range(0) == 1;
    const auto deviceCount = std::size_t(state.range(1));
    ProfinetPassiveFrameAccumulator collection("eth0", true, true, true, 20'000);
    std::vector<ProfinetDCPDevice> interfaces;
    for (std::size_t index = 0; index < deviceCount; ++index) {
        for (auto& record : sightings(index, 0)) {
            if (record.dcpDeviceName) {
                interfaces.push_back(record);
            }
            collection.merge(record);
        }
    }
    NoFlushTimer timer;
    std::size_t events = 0;
    ProfinetDiscoveryEventCoalescer coalescer([&](ProfinetDiscoveryEvent) { ++events; }, timer,
                                              systemSessionClock(),
                                              [&] {
                                                  auto changes = collection.takeChanges();
                                                  if (!changesKnown) {
                                                      changes.changed.reset();
                                                  }
                                                  return changes;
                                              });
    for (int pass = 0; pass < 3; ++pass) { // the whole collection twice, then its second pass
        coalescer.submitFromSource();
        coalescer.flush();
    }
    std::size_t round = 0;
    for (auto _ : state) {
        auto& changed = interfaces[round++ % interfaces.size()];
        changed.ipAddress = ipText(700'000 + round);
        collection.merge(changed);
        coalescer.submitFromSource();
        coalescer.flush();
    }
    state.counters["stations"] = double(coalescer.stations().size());
    state.counters["events"] = double(events);
    state.SetLabel(changesKnown ? "one changed device correlated" : "whole collection correlated");
}

BENCHMARK(flushOneChange)
    ->Args({0, 1'000})
    ->Args({1, 1'000})
    ->Args({0, 4'000})
    ->Args({1, 4'000})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace profinet
