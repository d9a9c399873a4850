/*
 * Builds the ARP requests that sweep an adapter's own subnets and any extra ones, as complete
 * Ethernet frames for the caller to send. The adapter's MAC and IPv4 settings are parsed first,
 * and without either the result is empty. Each target then gets one untagged frame and one for
 * each chosen VLAN. One set of seen addresses runs through the local and the extra sweep, so a
 * target is not queued twice.
 */
#include "engine/ProfinetARPSweep.hpp"

#include "codec/ByteWriter.hpp"
#include "codec/ProfinetDCPParser.hpp"

#include <algorithm>

namespace profinet::ProfinetDCPBPFScanner {

namespace {

constexpr uint16_t ethernetHardwareType = 1;
constexpr uint16_t arpRequestOperation = 1;
constexpr uint8_t macAddressLength = 6;
constexpr uint8_t ipv4AddressLength = 4;
constexpr std::array<uint8_t, 6> broadcastMAC{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

std::optional<uint32_t> addressNumber(const std::string& text) {
    const auto bytes = ProfinetDCPParser::ipv4Bytes(text, false);
    if (!bytes || bytes->size() != 4) {
        return std::nullopt;
    }
    return uint32_t((*bytes)[0]) << 24 | uint32_t((*bytes)[1]) << 16 | uint32_t((*bytes)[2]) << 8 |
           uint32_t((*bytes)[3]);
}

std::optional<std::array<uint8_t, 6>> sourceMAC(const ProfinetDCPNetworkInterface& interface) {
    if (!interface.macAddress) {
        return std::nullopt;
    }
    const auto bytes = ProfinetDCPParser::macBytes(*interface.macAddress);
    if (!bytes || bytes->size() != 6) {
        return std::nullopt;
    }
    std::array<uint8_t, 6> mac{};
    std::copy(bytes->begin(), bytes->end(), mac.begin());
    return mac;
}

} // namespace

std::vector<LocalIPv4Configuration>
localIPv4Configurations(const ProfinetDCPNetworkInterface& interface) {
    std::vector<LocalIPv4Configuration> configurations;
    for (const auto& configuration : interface.resolvedIPv4AddressConfigurations()) {
        const auto ip = addressNumber(configuration.ipAddress);
        const auto mask = addressNumber(configuration.subnetMask);
        // Loopback addresses, 127.x.x.x, are left out because no neighbour on the wire can answer
        // for them.
        if (ip && mask && (*ip >> 24) != 127) {
            configurations.push_back({*ip, *mask});
        }
    }
    return configurations;
}

std::vector<uint16_t> normalizedVLANIDs(const std::vector<uint16_t>& vlanIDs) {
    std::vector<uint16_t> normalized;
    // A VLAN tag holds 12 bits, of which 0 and 4095 are reserved, so 1 to 4094 remain.
    std::copy_if(vlanIDs.begin(), vlanIDs.end(), std::back_inserter(normalized),
                 [](uint16_t vlanID) { return vlanID >= 1 && vlanID <= 4094; });
    // Sorting must come first, since std::unique only drops neighbouring repeats: 10, 0, 5, 10
    // ends as 5, 10.
    std::sort(normalized.begin(), normalized.end());
    normalized.erase(std::unique(normalized.begin(), normalized.end()), normalized.end());
    return normalized;
}

std::vector<uint16_t> mergedVLANIDs(const std::vector<uint16_t>& first,
                                    const std::vector<uint16_t>& second) {
    // Joined in a copy, so neither input changes; normalizing afterwards removes IDs present in
    // both lists.
    std::vector<uint16_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    return normalizedVLANIDs(joined);
}

std::vector<std::vector<uint8_t>>
arpProbeFrames(const ProfinetDCPNetworkInterface& interface, const std::vector<uint16_t>& vlanIDs,
               const std::vector<ProfinetIPv4CIDR>& additionalARPSubnets,
               int64_t maximumAdditionalARPHosts) {
    const auto mac = sourceMAC(interface);
    if (!mac) {
        return {};
    }
    // Without an address of its own the adapter has no sender address to put into a request,
    // so not even the extra subnets are probed.
    const auto configurations = localIPv4Configurations(interface);
    if (configurations.empty()) {
        return {};
    }
    // The empty tag stands for the untagged frame and comes first, so that frame is built even
    // when no VLAN is given.
    std::vector<std::optional<uint16_t>> tags{std::nullopt};
    auto vlans = normalizedVLANIDs(vlanIDs);
    // The list is sorted by now, so the cap keeps the lowest IDs.
    vlans.resize(std::min(vlans.size(), maximumSweepVLANs));
    tags.insert(tags.end(), vlans.begin(), vlans.end());

    std::unordered_set<uint32_t> targets;
    std::vector<std::vector<uint8_t>> frames;
    const auto appendProbes = [&](uint32_t senderIP, uint32_t targetIP) {
        for (const auto& tag : tags) {
            frames.push_back(arpRequestFrame(*mac, senderIP, targetIP, tag));
        }
    };
    for (const auto& [ip, mask] : configurations) {
        // The 64-bit type keeps the sums and the loop counter below from wrapping at the top of
        // the 32-bit address range.
        const uint64_t network = ip & mask;
        const uint64_t broadcast = ip | ~mask;
        const uint64_t first = network + 1;
        if (first >= broadcast) {
            continue; // A /31 or /32 has no hosts to sweep.
        }
        const uint64_t last = std::min(network + maximumLocalHostsPerAddress, broadcast - 1);
        for (uint64_t host = first; host <= last; ++host) {
            const auto address = static_cast<uint32_t>(host);
            // Entering its own address keeps a later configuration from probing it; an earlier
            // configuration of the same subnet still does.
            if (!targets.insert(address).second || address == ip) {
                continue;
            }
            appendProbes(ip, address);
        }
    }
    // Extra subnets are often routed elsewhere; the first local address speaks for all of them.
    for (const uint32_t address :
         additionalARPTargets(additionalARPSubnets, maximumAdditionalARPHosts, targets)) {
        appendProbes(configurations.front().ip, address);
    }
    return frames;
}

// Lays out Ethernet header, optional VLAN tag and ARP body in wire order, so the append calls must
// not be reordered. Header and body take 42 bytes, or 46 with a tag, before the padding.
std::vector<uint8_t> arpRequestFrame(const std::array<uint8_t, 6>& sourceMAC, uint32_t senderIP,
                                     uint32_t targetIP, std::optional<uint16_t> vlanID) {
    ByteWriter writer;
    writer.appendBytes(broadcastMAC).appendBytes(sourceMAC);
    if (vlanID) {
        // The mask keeps the 12 ID bits and leaves the priority bits of the tag at zero.
        writer.appendUInt16(ProfinetDCPParser::vlanTaggedEtherType)
            .appendUInt16(static_cast<uint16_t>(*vlanID & 0x0FFF));
    }
    // The target's hardware address is sent as zeros because it is what the request asks for.
    writer.appendUInt16(ProfinetDCPParser::arpEtherType)
        .appendUInt16(ethernetHardwareType)
        .appendUInt16(ProfinetDCPParser::ipv4EtherType)
        .appendUInt8(macAddressLength)
        .appendUInt8(ipv4AddressLength)
        .appendUInt16(arpRequestOperation)
        .appendBytes(sourceMAC)
        .appendUInt32(senderIP)
        .appendZeros(macAddressLength)
        .appendUInt32(targetIP)
        .padTo(ProfinetDCPParser::minimumFrameSize);
    return writer.take();
}

// Takes new addresses in the order of the subnets until the limit is used up, and also enters them
// into the caller's set, so overlapping subnets yield an address once.
std::vector<uint32_t> additionalARPTargets(const std::vector<ProfinetIPv4CIDR>& subnets,
                                           int64_t limit, std::unordered_set<uint32_t>& known) {
    // A negative limit becomes 0 and gives no targets; a huge one is cut to the fixed maximum.
    int64_t remaining = std::clamp<int64_t>(limit, 0, maximumAdditionalTargets);
    std::vector<uint32_t> result;
    for (const auto& subnet : subnets) {
        if (remaining == 0) {
            break;
        }
        // Addresses already known cost nothing, so the limit counts new targets only.
        for (const uint32_t address : subnet.hostAddresses(remaining)) {
            if (!known.insert(address).second) {
                continue;
            }
            result.push_back(address);
            // Leaves only the inner loop; the check at the top of the outer one then ends the
            // walk.
            if (--remaining == 0) {
                break;
            }
        }
    }
    return result;
}

} // namespace profinet::ProfinetDCPBPFScanner
