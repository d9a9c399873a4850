/*
 * Supplies the inputs for the topology tests: an adapter, ports, stations, RPC neighbours and port
 * records, plus one complete snapshot. Ports go into stations and neighbours into records, and
 * tests hand these to the builder together with the adapter. The finished snapshot bypasses the
 * builder and serves the file and comparison tests. The functions are inline so that several test
 * sources can include them. Default values are part of the expectations elsewhere, so changing one
 * can break tests that never mention it.
 */
#pragma once

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "ProfinetCore/station/StationTestSupport.hpp"
#include "rpc/ProfinetRPCPortRecord.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <optional>
#include <string>
#include <vector>

namespace profinet::topologytest {

// One clock for the station and topology tests, so that a file (or a unity batch) using both
// finds the same function.
using stationtest::at;

/// A wired adapter "eth0" with a MAC and one IPv4 address.
inline ProfinetDCPNetworkInterface adapter(std::string name = "eth0",
                                           std::optional<std::string> mac = "02:00:00:00:00:01",
                                           std::vector<std::string> addresses = {"192.168.0.1"}) {
    // The arguments go by position, with three booleans in a row, so a changed parameter order
    // could compile and still describe another adapter. Passing no MAC and an empty address list
    // gives the bare host.
    return ProfinetDCPNetworkInterface(std::move(name), std::nullopt, std::nullopt, std::move(mac),
                                       ProfinetDCPInterfaceKind::physical,
                                       ProfinetDCPInterfaceTransport::ethernet, true, true, true,
                                       ProfinetDCPInterfaceLinkStatus::active, std::move(addresses));
}

// MAC and port ID have no default, since both end up in link identifiers and each test has to
// choose them. The default time of 100 lies well before the build time of 2000, which keeps the
// two apart in expectations.
inline ProfinetPort port(std::string mac, std::optional<std::string> portID,
                         std::optional<std::string> chassisID = std::nullopt,
                         std::optional<uint16_t> vlanID = std::nullopt, double lastSeen = 100) {
    ProfinetPort result;
    result.macAddress = std::move(mac);
    result.portID = std::move(portID);
    result.chassisID = std::move(chassisID);
    result.vlanID = vlanID;
    result.lastSeen = at(lastSeen);
    return result;
}

/// A station; with `identityMAC` it carries a DCP identity with `ip`.
inline ProfinetStation station(std::string id, std::vector<ProfinetPort> ports = {},
                               std::optional<std::string> identityMAC = std::nullopt,
                               std::optional<std::string> ip = std::nullopt) {
    ProfinetStation result;
    // Copied, not moved, because the display name below still needs it.
    result.id = id;
    // Stays "eth0" even when a test uses another adapter; the host vertex takes its name from the
    // adapter.
    result.interfaceName = "eth0";
    result.displayName = "Name of " + id;
    result.ports = std::move(ports);
    // Without an identity MAC there is no identity, and an address passed in `ip` is dropped. The
    // identity also decides whether the station's LLDP links are probable or only possible.
    if (identityMAC) {
        ProfinetInterfaceIdentity identity;
        identity.macAddress = *identityMAC;
        identity.ipAddress = std::move(ip);
        identity.verifiedAt = at(50);
        result.interfaceIdentity = identity;
    }
    result.firstSeen = at(10);
    result.lastSeen = at(100);
    return result;
}

// Chassis ID and MAC must be given, even if empty, because the two decide which station a
// neighbour matches. The port ID only shows up in the link.
inline ProfinetRPCPortPeer peer(std::optional<std::string> chassisID,
                                std::optional<std::string> mac,
                                std::optional<std::string> portID = std::nullopt) {
    ProfinetRPCPortPeer result;
    result.peerChassisID = std::move(chassisID);
    result.peerMACAddress = std::move(mac);
    result.peerPortID = std::move(portID);
    result.linkState = 0;
    return result;
}

/// A PDPortDataReal record of subslot 0x8000 + `portNumber`.
inline ProfinetRPCPortRecord portRecord(std::optional<std::string> ownPortID,
                                        std::vector<ProfinetRPCPortPeer> peers,
                                        uint16_t portNumber = 1) {
    ProfinetRPCPortRecord record;
    // The sum is an int, so it is cast back to 16 bits. Port number 2 gives 0x8002, or 32770, the
    // number that appears in the identifier of a link without an own port ID.
    record.subslot = uint16_t(0x8000 + portNumber);
    // Reads the subslot just set, so this must come second; record and port data then name the
    // same subslot.
    record.portData = ProfinetRPCPortDataReal{0, record.subslot, std::move(ownPortID),
                                              std::move(peers)};
    return record;
}

/// A small snapshot: host, two stations, an unmatched neighbour, LLDP and RPC links.
inline ProfinetTopologySnapshot sampleSnapshot() {
    using Evidence = ProfinetTopologyEvidence;
    using Confidence = ProfinetIdentityConfidence;
    ProfinetTopologySnapshot snapshot;
    // A whole second, because the file form cuts fractions and the sample must come back equal.
    // Tests also search the saved text for this time as 2025-03-01T12:00:05Z.
    snapshot.capturedAt = at(1740830405);
    snapshot.interfaceName = "eth0";
    // Tests address these by position: entry 3 must stay without station ID, address and device
    // type, and the comparison test counts four vertices.
    snapshot.nodes = {
        {"host-eth0", std::nullopt, "eth0", {"02:00:00:00:00:01"}, "192.168.0.1", std::nullopt, true},
        {"eth0-dcp-a", "eth0-dcp-a", "plc-a", {"00:1b:1b:00:00:02", "00:1b:1b:00:00:0a"}, "192.168.0.10", "S7-1500", false},
        {"eth0-lldp-b", "eth0-lldp-b", "switch-b", {}, std::nullopt, std::nullopt, false},
        {"rpc-peer-plc-7", std::nullopt, "PLC-7", {}, std::nullopt, std::nullopt, false},
    };
    // Covers all three kinds of evidence used in these tests and three levels of confidence. The
    // first link has a VLAN, the second has none and an endpoint with nothing but its vertex ID,
    // and the third is inferred. Other tests rely on this order and on the count of three.
    snapshot.edges = {
        {"host-eth0--eth0-dcp-a--00:1b:1b:00:00:02-port-001", {"host-eth0", "eth0", "02:00:00:00:00:01"}, {"eth0-dcp-a", "port-001", "00:1b:1b:00:00:02"}, uint16_t(5), Evidence::lldp, Confidence::probable, at(1740830400)},
        {"rpc-eth0-dcp-a-port-002-rpc-peer-plc-7-peer", {"eth0-dcp-a", "port-002", std::nullopt}, {"rpc-peer-plc-7", std::nullopt, std::nullopt}, std::nullopt, Evidence::rpc, Confidence::possible, at(1740830405)},
        {"hand-made", {"eth0-lldp-b", std::nullopt, std::nullopt}, {"eth0-dcp-a"}, std::nullopt, Evidence::inferred, Confidence::confirmed, at(0)},
    };
    return snapshot;
}

} // namespace profinet::topologytest
