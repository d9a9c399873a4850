// The routed scan of a /22 (1022 hosts) of which only three answer, from a plant's engineering
// namespace, with the default concurrency and the shortest time-out. Every batch lasts one
// time-out, so the scan should take ⌈hosts / concurrency⌉ × time-out; the benchmark prints the
// elapsed time as a ratio to that (at most 1.1 is expected) and exits 1 when the median run
// exceeds it. Needs root, network namespaces and snmpd; where they are missing it says so and
// exits 0.

#include "lab/RoutedSubnetLab.hpp"

#include "model/ProfinetIPv4CIDR.hpp"
#include "settings/ProfinetScanSettings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
    using namespace profinet;
    using namespace profinet::lab;
    if (const auto reason = RoutedSubnetLab::unavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "RoutedScanBenchmark: %s; nothing run\n", reason.c_str());
        return 0;
    }
    // Defaults for a build-tree run; the environment wins.
    ::setenv("QUILLMONT_LAB_DIR", QUILLMONT_DEFAULT_LAB_DIR, 0);
    ::setenv("QUILLMONT_BIN_DIR", QUILLMONT_DEFAULT_BIN_DIR, 0);

    const LabPlant plant(LabPlant::plantFile("routed.json"));
    if (!plant.isUp()) {
        std::fprintf(stderr, "RoutedScanBenchmark: %s\n", plant.error().c_str());
        return 1;
    }
    RoutedSubnetDescription description;
    description.routerAddress = "10.77.0.1";
    description.prefixLength = 22;
    description.agents = {
        {"a0",
         "00:1b:1b:b0:00:01",
         {"10.77.0.10"},
         {"10.77.0.10"},
         "bench agent 0",
         ".1.3.6.1.4.1.4329.6.1.2",
         std::string("bench-0"),
         true},
        {"a1",
         "00:1b:1b:b0:00:02",
         {"10.77.1.10"},
         {"10.77.1.10"},
         "bench agent 1",
         ".1.3.6.1.4.1.4329.6.1.2",
         std::string("bench-1"),
         true},
        {"a2",
         "00:1b:1b:b0:00:03",
         {"10.77.3.200"},
         {"10.77.3.200"},
         "bench agent 2",
         ".1.3.6.1.4.1.4329.6.1.2",
         std::string("bench-2"),
         true},
    };
    const RoutedSubnetLab subnet(plant, description);
    if (!subnet.isUp()) {
        std::fprintf(stderr, "RoutedScanBenchmark: %s\n", subnet.error().c_str());
        return 1;
    }

    ProfinetScanSettings settings;
    settings.includeRoutedScan = true;
    settings.routedSubnets = {"10.77.0.0/22"};
    settings.routedTimeoutMilliseconds = 100; // the shortest the settings allow
    settings.normalize();
    const auto hosts = ProfinetIPv4CIDR::fromText("10.77.0.0/22")->usableHostCount();
    const auto batches = (hosts + settings.routedConcurrency - 1) / settings.routedConcurrency;
    const double expected = double(batches) * double(settings.routedTimeoutMilliseconds) / 1000.0;
    std::printf("routed scan of 10.77.0.0/22: %lld hosts, 3 answering, concurrency %lld, "
                "time-out %lld ms: %lld batches, %.3f s expected\n",
                static_cast<long long>(hosts), static_cast<long long>(settings.routedConcurrency),
                static_cast<long long>(settings.routedTimeoutMilliseconds),
                static_cast<long long>(batches), expected);

    std::vector<double> ratios;
    for (int run = 1; run <= 5; ++run) {
        const auto result = subnet.scan(json::encodeText(settings));
        if (result.contains("error") || !result.contains("elapsedSeconds")) {
            std::fprintf(stderr, "RoutedScanBenchmark: %s\n", result.dump().c_str());
            return 1;
        }
        const double elapsed = result["elapsedSeconds"].get<double>();
        ratios.push_back(elapsed / expected);
        std::printf("run %d: %.3f s, ratio %.3f, %zu devices, %s\n", run, elapsed,
                    elapsed / expected, result["devices"].size(),
                    result["diagnostics"][1].get<std::string>().c_str());
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("median ratio %.3f (best %.3f, worst %.3f): %s\n", median, ratios.front(),
                ratios.back(), median <= 1.1 ? "within 1.1" : "ABOVE 1.1");
    return median <= 1.1 ? 0 : 1;
}
