// Filtering and laying out the topology view as the canvas does on every redraw: the visible
// graph under the default filters (nothing hidden, the most to lay out), then the automatic
// layout of it. Target: 1,000 nodes and 3,000 edges in under 20 ms on one core, growing no
// worse than n log n.

#include "core/topology/ProfinetTopologyGraphModel.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace quillmont;
using profinet::ProfinetIdentityConfidence;
using profinet::ProfinetStation;
using profinet::ProfinetTopologyEdge;
using profinet::ProfinetTopologyEvidence;
using profinet::ProfinetTopologyNode;
using profinet::ProfinetTopologySnapshot;

// A fixed pseudo-random sequence, so every run measures the same graph.
struct Sequence {
    uint64_t state = 0x2545F4914F6CDD1DULL;
    std::size_t next(std::size_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::size_t((state >> 33) % bound);
    }
};

ProfinetTopologyEdge edge(const std::string& first, const std::string& second,
                          std::size_t variant) {
    ProfinetTopologyEdge result;
    result.id = first + "~" + second;
    result.first.nodeID = first;
    result.second.nodeID = second;
    result.evidence =
        variant % 3 == 0 ? ProfinetTopologyEvidence::rpc : ProfinetTopologyEvidence::lldp;
    result.confidence = ProfinetIdentityConfidence(int(variant % 4));
    if (variant % 5 == 0) {
        result.vlanID = uint16_t(10 + variant % 7);
    }
    return result;
}

// One host and n - 1 stations: a tree of fan-out 3 from the host keeps every node reached,
// the other 2n edges join random pairs.
ProfinetTopologyGraphModel plant(std::size_t nodeCount) {
    ProfinetTopologySnapshot snapshot;
    std::vector<ProfinetStation> stations;
    Sequence sequence;
    for (std::size_t index = 0; index < nodeCount; ++index) {
        ProfinetTopologyNode node;
        node.id = index == 0 ? "host-eth0" : "eth0-dcp-" + std::to_string(index);
        node.name = index == 0 ? "eth0" : "station-" + std::to_string(sequence.next(100000));
        node.isHost = index == 0;
        if (index > 0) {
            node.stationID = node.id;
            ProfinetStation station;
            station.id = node.id;
            station.vendorName = "Vendor " + std::to_string(index % 12);
            stations.push_back(station);
        }
        snapshot.nodes.push_back(node);
    }
    for (std::size_t index = 1; index < nodeCount; ++index) {
        snapshot.edges.push_back(
            edge(snapshot.nodes[(index - 1) / 3].id, snapshot.nodes[index].id, index));
    }
    while (snapshot.edges.size() < 3 * nodeCount) {
        const std::size_t first = sequence.next(nodeCount);
        const std::size_t second = sequence.next(nodeCount);
        snapshot.edges.push_back(
            edge(snapshot.nodes[first].id, snapshot.nodes[second].id, first + second));
    }
    return ProfinetTopologyGraphModel(std::move(snapshot), std::move(stations), {}, "eth0|live",
                                      false);
}

void TopologyFilterAndLayout(benchmark::State& state) {
    const auto nodeCount = std::size_t(state.range(0));
    const ProfinetTopologyGraphModel model = plant(nodeCount);
    for (auto _ : state) {
        const TopologyVisibleGraph graph = model.visibleGraph();
        TopologyLayout layout = topologyAutomaticLayout(graph.visibleNodes, graph.visibleEdges);
        benchmark::DoNotOptimize(layout);
    }
    state.SetComplexityN(state.range(0));
    state.counters["edges"] = double(model.snapshot().edges.size());
}
BENCHMARK(TopologyFilterAndLayout)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
