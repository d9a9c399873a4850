// Time of one topology build for a segment of n stations with four ports each, every station
// identified by DCP and every port reported over RPC: two ports towards the neighbours of a
// line, one towards a device no station stands for, one without a neighbour. The goal is a
// build of 2,000 stations within 50 ms on one core, growing no worse than n log n.

#include "BenchmarkSupport.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>

namespace profinet {
namespace {

using bench::macText;

// Fifty stations share a line number and the index keeps each name unique: 50 gives
// "line-1-io-50". The same text serves as chassis ID, so a peer's name matches its station
// exactly.
std::string stationName(std::size_t index) {
    return "line-" + std::to_string(index / 50) + "-io-" + std::to_string(index);
}
// The step of 8 leaves room for the interface and its four ports (+1 to +4) without overlap:
// station 1 has ...08, its ports ...09 to ...0c.
uint64_t interfaceMAC(std::size_t index) {
    return 0x001b1b000000ULL + index * 8;
}
std::string portID(std::size_t port) {
    return "port-00" + std::to_string(port + 1);
}

struct Segment {
    std::vector<ProfinetStation> stations;
    ProfinetRPCPortRecordsByStation records;
};

// Station i's port 0 names port 1 of i - 1, and its port 1 names port 0 of i + 1, so each link of
// the line is reported from both ends. The first and last station lack one neighbour.
Segment segment(std::size_t count) {
    const Date seen = dateFromSecondsSince1970(1.7e9);
    Segment result;
    for (std::size_t index = 0; index < count; ++index) {
        ProfinetStation station;
        station.id = "eth0-dcp-" + macText(interfaceMAC(index));
        station.interfaceName = "eth0";
        station.displayName = stationName(index);
        station.deviceType = "ET 200SP";
        ProfinetInterfaceIdentity identity;
        identity.macAddress = macText(interfaceMAC(index));
        identity.stationName = stationName(index);
        identity.ipAddress =
            "10.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        identity.verifiedAt = seen;
        station.interfaceIdentity = identity;
        for (std::size_t port = 0; port < 4; ++port) {
            ProfinetPort lldp;
            lldp.macAddress = macText(interfaceMAC(index) + 1 + port);
            lldp.portID = portID(port);
            lldp.chassisID = stationName(index);
            lldp.lastSeen = seen;
            station.ports.push_back(lldp);
        }
        std::vector<ProfinetRPCPortRecord> records;
        for (std::size_t port = 0; port < 4; ++port) {
            ProfinetRPCPortRecord record;
            record.subslot = uint16_t(0x8001 + port);
            ProfinetRPCPortDataReal data{0, record.subslot, portID(port), {}};
            ProfinetRPCPortPeer peer;
            // Without the index check, index - 1 would wrap for the first station, as it is
            // unsigned.
            if (port == 0 && index > 0) {
                peer.peerChassisID = stationName(index - 1);
                peer.peerPortID = portID(1);
                // Offset 2 is the MAC of port 1, as ports start at offset 1.
                peer.peerMACAddress = macText(interfaceMAC(index - 1) + 2);
            } else if (port == 1 && index + 1 < count) {
                // A neighbour known by MAC only, in capitals, as some devices report it.
                peer.peerMACAddress = macText(interfaceMAC(index + 1) + 1);
                for (char& character : *peer.peerMACAddress) {
                    character = char(std::toupper(static_cast<unsigned char>(character)));
                }
                peer.peerPortID = portID(0);
            } else if (port == 2) {
                // Twenty-four stations share one switch name, each on its own port: station 24 is
                // on port-1 of office-switch-1.
                peer.peerChassisID = "office-switch-" + std::to_string(index / 24);
                peer.peerPortID = "port-" + std::to_string(index % 24 + 1);
            }
            // Port 3 and the two open ends of the line have neither value and keep an empty peer
            // list.
            if (peer.peerChassisID || peer.peerMACAddress) {
                peer.linkState = 1;
                data.peers.push_back(peer);
            }
            record.portData = data;
            records.push_back(record);
        }
        // The key is copied from the station before the next line moves the station away.
        result.records.emplace(station.id, std::move(records));
        result.stations.push_back(std::move(station));
    }
    return result;
}

ProfinetDCPNetworkInterface hostAdapter() {
    return ProfinetDCPNetworkInterface("eth0", std::nullopt, std::nullopt, "02:00:00:00:00:01",
                                       ProfinetDCPInterfaceKind::physical,
                                       ProfinetDCPInterfaceTransport::ethernet, true, true, true,
                                       ProfinetDCPInterfaceLinkStatus::active, {"10.0.0.254"});
}

// The input is made before the loop and left out of the time; destroying each snapshot falls
// inside it.
void buildTopology(benchmark::State& state) {
    const Segment input = segment(std::size_t(state.range(0)));
    const auto adapter = hostAdapter();
    // Five seconds after the stations were seen, and fixed, so the result does not depend on the
    // clock.
    const Date now = dateFromSecondsSince1970(1.7e9 + 5);
    std::size_t nodes = 0;
    std::size_t edges = 0;
    for (auto _ : state) {
        auto snapshot = ProfinetTopologyBuilder::build(input.stations, adapter, input.records, now);
        nodes = snapshot.nodes.size();
        edges = snapshot.edges.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["edges"] = double(edges);
    // Gives the n log n fit its n, the number of stations.
    state.SetComplexityN(state.range(0));
}

BENCHMARK(buildTopology)
    ->Arg(500)
    ->Arg(1'000)
    ->Arg(2'000)
    ->Arg(4'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace
} // namespace profinet
