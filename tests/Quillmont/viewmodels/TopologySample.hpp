#pragma once

// A small plant for the topology screens: the computer's adapter, a PLC whose DCP interface is
// known, an I/O station seen only by LLDP, a drive seen but linked to nothing, and a neighbour
// that a station reported over RPC but that matches no station.
//
//   host-eth0 ── (LLDP, confirmed) ──────────── st-plc   "plc-1"   Siemens, DCP bestätigt
//   host-eth0 ── (LLDP, possible, VLAN 10) ──── st-io    "io-2"    WAGO, LLDP verbunden
//   st-io ────── (RPC, probable) ────────────── rpc-peer-x "peer-x" no station
//   st-drive "drive-3": no link, no vendor, Netzwerkfund

#include "Quillmont/core/TopologyGraphTestSupport.hpp"

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <string>
#include <vector>

namespace quillmont::testing_support {

struct TopologySample {
    profinet::ProfinetTopologySnapshot snapshot;
    std::vector<profinet::ProfinetStation> stations;
    std::vector<profinet::ProfinetDCPDevice> devices;
};

inline profinet::ProfinetDCPDevice sampleDevice(std::string mac) {
    profinet::ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "eth0";
    return device;
}

inline TopologySample topologySample() {
    using profinet::ProfinetIdentityConfidence;
    using profinet::ProfinetTopologyEvidence;
    TopologySample sample;

    profinet::ProfinetStation plc;
    plc.id = "st-plc";
    plc.interfaceName = "eth0";
    plc.displayName = "plc-1";
    plc.vendorName = "Siemens";
    plc.interfaceIdentity = profinet::ProfinetInterfaceIdentity{};
    plc.interfaceIdentity->macAddress = "00:1b:1b:00:00:01";

    profinet::ProfinetStation io;
    io.id = "st-io";
    io.interfaceName = "eth0";
    io.displayName = "io-2";
    io.vendorName = "WAGO";
    profinet::ProfinetPort port;
    port.macAddress = "00:30:de:00:00:02";
    io.ports.push_back(port);

    profinet::ProfinetStation drive;
    drive.id = "st-drive";
    drive.interfaceName = "eth0";
    drive.displayName = "drive-3";
    sample.stations = {plc, io, drive};

    // The PLC's device carries its MAC in upper case: the configuration device is found
    // ignoring letter case.
    sample.devices = {sampleDevice("00:1B:1B:00:00:01"), sampleDevice("00:30:de:00:00:02")};

    auto host = topologyNode("host-eth0", "eth0", true);
    host.macAddresses = {"02:00:00:00:00:01"};
    host.ipAddress = "192.168.0.10";
    auto plcNode = topologyNode("st-plc", "plc-1", false, "st-plc");
    plcNode.macAddresses = {"00:1b:1b:00:00:01", "00:1b:1b:00:00:02"};
    plcNode.ipAddress = "192.168.0.20";
    auto ioNode = topologyNode("st-io", "io-2", false, "st-io");
    ioNode.macAddresses = {"00:30:de:00:00:02", "00:30:de:00:00:03", "00:30:de:00:00:04",
                           "00:30:de:00:00:05", "00:30:de:00:00:06"};
    auto driveNode = topologyNode("st-drive", "drive-3", false, "st-drive");
    driveNode.macAddresses = {"00:0e:8c:00:00:07"};
    auto peer = topologyNode("rpc-peer-x", "peer-x");

    sample.snapshot.interfaceName = "eth0";
    sample.snapshot.capturedAt = profinet::dateFromSecondsSince1970(1'700'000'000);
    sample.snapshot.nodes = {host, plcNode, ioNode, driveNode, peer};
    sample.snapshot.edges = {
        topologyEdge("host-eth0", "st-plc", ProfinetTopologyEvidence::lldp,
                     ProfinetIdentityConfidence::confirmed),
        topologyEdge("host-eth0", "st-io", ProfinetTopologyEvidence::lldp,
                     ProfinetIdentityConfidence::possible, 10),
        topologyEdge("st-io", "rpc-peer-x", ProfinetTopologyEvidence::rpc,
                     ProfinetIdentityConfidence::probable),
    };
    return sample;
}

} // namespace quillmont::testing_support
