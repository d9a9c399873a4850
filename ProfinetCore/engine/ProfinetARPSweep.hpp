#pragma once

// The ARP sweep that makes devices without DCP show themselves: one broadcast ARP request
// (RFC 826) per address of the adapter's own subnets and of extra subnets, untagged and on up to
// eight VLANs, plus the VLAN-list rules every discovery path shares. Pure functions: no state, no
// locks, no failures; an input that cannot be used yields an empty result. Pacing the frames is
// the sender's business.

#include "model/ProfinetDCPNetworkInterface.hpp"
#include "model/ProfinetIPv4CIDR.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

namespace profinet::ProfinetDCPBPFScanner {

/// One IPv4 address of the adapter with its mask, as numbers (first octet most significant).
struct LocalIPv4Configuration {
    uint32_t ip = 0;
    uint32_t mask = 0;
    bool operator==(const LocalIPv4Configuration&) const = default;
};

/// Hosts swept around one local address at most, from the bottom of its subnet: a /16 would
/// otherwise cost 65534 frames per tag.
inline constexpr uint32_t maximumLocalHostsPerAddress = 4094;
/// VLANs an ARP sweep covers besides the untagged network.
inline constexpr std::size_t maximumSweepVLANs = 8;
/// Extra-subnet addresses one sweep probes at most.
inline constexpr int64_t maximumAdditionalTargets = 65536;

/// The usable addresses of the adapter record, in its order: address and mask readable and not
/// 0.0.0.0, and not a loopback (127/8) address.
std::vector<LocalIPv4Configuration>
localIPv4Configurations(const ProfinetDCPNetworkInterface& interface);

/// The IDs 1-4094 (0 and 4095 are no VLANs), each once, ascending.
std::vector<uint16_t> normalizedVLANIDs(const std::vector<uint16_t>& vlanIDs);

/// The normalized union of both lists; the argument order does not matter.
std::vector<uint16_t> mergedVLANIDs(const std::vector<uint16_t>& first,
                                    const std::vector<uint16_t>& second);

/// The ARP requests of one sweep, in sending order: per target the untagged frame, then one
/// per VLAN (the eight lowest valid IDs). Local subnets first (at most 4094 hosts per address,
/// never an address of the configuration probing), then the extra subnets' new addresses with
/// the first local address as sender. Empty without a usable MAC or IPv4 address.
std::vector<std::vector<uint8_t>>
arpProbeFrames(const ProfinetDCPNetworkInterface& interface, const std::vector<uint16_t>& vlanIDs,
               const std::vector<ProfinetIPv4CIDR>& additionalARPSubnets,
               int64_t maximumAdditionalARPHosts);

/// One broadcast ARP request, padded with zeros to 60 bytes. A tag carries priority 0.
std::vector<uint8_t> arpRequestFrame(const std::array<uint8_t, 6>& sourceMAC, uint32_t senderIP,
                                     uint32_t targetIP, std::optional<uint16_t> vlanID);

/// Host addresses of the subnets, in order, that are not in `known` yet, at most `limit`
/// (clamped to 0...65536) of them; each one returned is added to `known`.
std::vector<uint32_t> additionalARPTargets(const std::vector<ProfinetIPv4CIDR>& subnets,
                                           int64_t limit, std::unordered_set<uint32_t>& known);

} // namespace profinet::ProfinetDCPBPFScanner
