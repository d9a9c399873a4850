#pragma once

// IPv4 (RFC 791), UDP (RFC 768) and ICMP destination-unreachable (RFC 792) as far as the
// simulated devices need them to answer PROFINET RPC: one unfragmented datagram at a time.

#include "Bytes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace profinet::lab {

inline constexpr uint16_t ipv4EtherType = 0x0800;
inline constexpr uint8_t udpProtocol = 17;

struct IPv4Packet {
    IPv4 source{};
    IPv4 destination{};
    uint8_t protocol = 0;
    std::span<const uint8_t> datagram; // header and payload, cut to the total length
    std::span<const uint8_t> payload;
};

/// An unfragmented IPv4 packet with a valid header; nullopt for anything else.
std::optional<IPv4Packet> parseIPv4Packet(std::span<const uint8_t> bytes);

struct UDPDatagram {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    std::span<const uint8_t> payload;
};

/// The UDP header and payload (cut to the UDP length); the checksum is not checked.
std::optional<UDPDatagram> parseUDP(std::span<const uint8_t> bytes);

struct UDPEndpoints {
    MAC destinationMAC{};
    MAC sourceMAC{};
    IPv4 source{};
    uint16_t sourcePort = 0;
    IPv4 destination{};
    uint16_t destinationPort = 0;
};

/// An untagged Ethernet frame carrying one UDP datagram, with both checksums filled in.
std::vector<uint8_t> udpFrame(const UDPEndpoints& endpoints, std::span<const uint8_t> payload,
                              uint16_t identification);

/// RFC 792 destination unreachable, code 3 (port unreachable), quoting the offending packet's
/// header and first eight payload bytes, sent from `source` at `sourceMAC`.
std::vector<uint8_t> icmpPortUnreachable(const MAC& destinationMAC, const MAC& sourceMAC,
                                         const IPv4& source, const IPv4Packet& offending,
                                         uint16_t identification);

} // namespace profinet::lab
