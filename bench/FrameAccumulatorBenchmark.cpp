// Throughput of the passive frame accumulator over the traffic of a running PROFINET cell, as
// the session's frame pump sees it: mostly cyclic real-time data, LLDP every few seconds from
// every port, ARP, DCP Identify responses after each refresh (untagged and on a VLAN), and some
// office traffic.

#include "codec/ByteWriter.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using profinet::ByteWriter;
using Frame = std::vector<uint8_t>;

constexpr std::array<uint8_t, 6> adapterMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint32_t adapterIP = 0xc0a8000a; // 192.168.0.10
constexpr std::size_t deviceCount = 64;
constexpr std::size_t rounds = 32;
constexpr uint16_t dcpVLAN = 10;

std::array<uint8_t, 6> deviceMAC(std::size_t device) {
    return {0x00, 0x1b, 0x1b, 0x10, 0x00, uint8_t(device)};
}

/// PROFINET devices send LLDP from each port's own MAC, next to the interface MAC.
std::array<uint8_t, 6> portMAC(std::size_t device) {
    return {0x00, 0x1b, 0x1b, 0x10, 0x01, uint8_t(device)};
}

uint32_t deviceIP(std::size_t device) {
    return 0xc0a80064 + uint32_t(device);
} // 192.168.0.100+

/// Destination, source, optional 802.1Q tag and EtherType.
ByteWriter ethernet(std::span<const uint8_t> destination, std::span<const uint8_t> source,
                    uint16_t etherType, std::optional<uint16_t> vlanID = std::nullopt) {
    ByteWriter writer;
    writer.appendBytes(destination).appendBytes(source);
    if (vlanID) {
        writer.appendUInt16(0x8100).appendUInt16(*vlanID);
    }
    writer.appendUInt16(etherType);
    return writer;
}

void appendDCPBlock(ByteWriter& writer, uint8_t option, uint8_t suboption,
                    std::span<const uint8_t> value) {
    writer.appendUInt8(option).appendUInt8(suboption);
    writer.appendUInt16(uint16_t(value.size() + 2)).appendUInt16(0).appendBytes(value);
    if (value.size() % 2 != 0) {
        writer.appendUInt8(0);
    }
}

std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Frame dcpIdentifyResponse(std::size_t device, uint32_t xid, std::optional<uint16_t> vlanID) {
    const std::string name = "io-device-" + std::to_string(device);
    ByteWriter blocks;
    appendDCPBlock(blocks, 2, 1, bytes("ET 200SP"));
    appendDCPBlock(blocks, 2, 2, bytes(name));
    const std::array<uint8_t, 4> ids{0x00, 0x2a, 0x03, 0x13};
    appendDCPBlock(blocks, 2, 3, ids);
    const std::array<uint8_t, 2> role{0x01, 0x00};
    appendDCPBlock(blocks, 2, 4, role);
    ByteWriter ip;
    ip.appendUInt32(deviceIP(device)).appendUInt32(0xffffff00).appendUInt32(0xc0a80001);
    appendDCPBlock(blocks, 1, 2, ip.bytes());

    auto writer = ethernet(adapterMAC, deviceMAC(device), 0x8892, vlanID);
    writer.appendUInt16(0xfeff).appendUInt8(5).appendUInt8(1).appendUInt32(xid);
    writer.appendUInt16(0).appendUInt16(uint16_t(blocks.size())).appendBytes(blocks.bytes());
    return writer.padTo(60).take();
}

Frame lldpAdvertisement(std::size_t device, bool fromPortMAC) {
    const std::array<uint8_t, 6> nearestBridge{0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};
    const auto tlv = [](ByteWriter& writer, uint8_t type, std::span<const uint8_t> value) {
        writer.appendUInt16(uint16_t(type << 9 | value.size())).appendBytes(value);
    };
    const std::string name = "io-device-" + std::to_string(device);
    auto writer =
        ethernet(nearestBridge, fromPortMAC ? portMAC(device) : deviceMAC(device), 0x88cc);
    tlv(writer, 1, bytes("\x07" + name));
    tlv(writer, 2, bytes("\x07port-001." + name));
    const std::array<uint8_t, 2> ttl{0x00, 0x14};
    tlv(writer, 3, ttl);
    tlv(writer, 6,
        bytes("Siemens, SIMATIC ET 200SP, IM155-6 PN HF, 6ES7 155-6AU01-0CN0, HW: 3, FW: V4.2, "
              "S C-H6N412345678"));
    ByteWriter management;
    management.appendUInt8(5).appendUInt8(1).appendUInt32(deviceIP(device));
    management.appendUInt8(2).appendUInt32(1).appendUInt8(0);
    tlv(writer, 8, management.bytes());
    return writer.appendUInt16(0).take();
}

Frame arp(std::span<const uint8_t> destination, uint16_t operation,
          std::span<const uint8_t> senderMAC, uint32_t senderIP, std::span<const uint8_t> targetMAC,
          uint32_t targetIP) {
    auto writer = ethernet(destination, senderMAC, 0x0806);
    writer.appendUInt16(1).appendUInt16(0x0800).appendUInt8(6).appendUInt8(4);
    writer.appendUInt16(operation).appendBytes(senderMAC).appendUInt32(senderIP);
    writer.appendBytes(targetMAC).appendUInt32(targetIP);
    return writer.padTo(60).take();
}

Frame cyclicData(std::size_t device, uint16_t cycle) {
    auto writer = ethernet(adapterMAC, deviceMAC(device), 0x8892);
    writer.appendUInt16(uint16_t(0x8000 + device)).appendZeros(40);
    writer.appendUInt16(cycle).appendUInt8(0x35).appendUInt8(0);
    return writer.take();
}

Frame officeTraffic(std::size_t index, uint16_t etherType) {
    const std::array<uint8_t, 6> pc{0x00, 0x50, 0x56, 0x00, 0x00, uint8_t(index)};
    const std::array<uint8_t, 6> broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    auto writer = ethernet(broadcast, pc, etherType);
    return writer.appendZeros(etherType == 0x86dd ? 86 : 60).take();
}

/// The cell's traffic: per round and device 8 cyclic frames, one LLDP advertisement, an ARP
/// reply to the adapter and an ARP request for the gateway, and the Identify response of the
/// round's refresh untagged and on the DCP VLAN; plus 64 IPv4 and 32 IPv6 frames per round.
/// Devices that send LLDP from their interface MAC instead of their port MACs make LLDP and
/// DCP disagree about one record (device type, name), which then changes with every frame.
std::vector<Frame> makeStream(bool lldpFromPortMACs) {
    const std::array<uint8_t, 6> broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const std::array<uint8_t, 6> unknown{};
    std::vector<Frame> frames;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t device = 0; device < deviceCount; ++device) {
            for (uint16_t cycle = 0; cycle < 8; ++cycle) {
                frames.push_back(cyclicData(device, uint16_t(round * 8 + cycle)));
            }
            frames.push_back(lldpAdvertisement(device, lldpFromPortMACs));
            frames.push_back(
                arp(adapterMAC, 2, deviceMAC(device), deviceIP(device), adapterMAC, adapterIP));
            frames.push_back(
                arp(broadcast, 1, deviceMAC(device), deviceIP(device), unknown, 0xc0a80001));
            const auto xid = uint32_t(0x1000 + round);
            frames.push_back(dcpIdentifyResponse(device, xid, std::nullopt));
            frames.push_back(dcpIdentifyResponse(device, xid + 1, dcpVLAN));
            if (device % 2 == 0) {
                frames.push_back(officeTraffic(device, 0x0800));
                frames.push_back(officeTraffic(device, 0x0800));
                frames.push_back(officeTraffic(device, 0x86dd));
            }
        }
    }
    return frames;
}

const std::vector<Frame>& recordedStream() {
    static const auto stream = makeStream(true);
    return stream;
}

const std::vector<Frame>& sharedMACStream() {
    static const auto stream = makeStream(false);
    return stream;
}

/// The frame pump's path: the collection is read by the coalescer, not per frame.
void absorbStream(benchmark::State& state, const std::vector<Frame>& stream) {
    profinet::ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    for (const auto& frame : stream) {
        accumulator.absorb(frame); // the cell is known before the measurement starts
    }
    for (auto _ : state) {
        for (const auto& frame : stream) {
            benchmark::DoNotOptimize(accumulator.absorb(frame));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

void BM_AbsorbRecordedStream(benchmark::State& state) {
    absorbStream(state, recordedStream());
}
BENCHMARK(BM_AbsorbRecordedStream);

void BM_AbsorbSharedMACStream(benchmark::State& state) {
    absorbStream(state, sharedMACStream());
}
BENCHMARK(BM_AbsorbSharedMACStream);

/// The same with the shared, sorted collection handed out for every frame that names a device.
void BM_IngestRecordedStream(benchmark::State& state) {
    const auto& stream = recordedStream();
    profinet::ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    for (const auto& frame : stream) {
        accumulator.ingest(frame);
    }
    for (auto _ : state) {
        for (const auto& frame : stream) {
            benchmark::DoNotOptimize(accumulator.ingest(frame));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_IngestRecordedStream);

/// The first sight of the cell: every frame of a fresh accumulator is parsed and joined.
void BM_AbsorbFirstSight(benchmark::State& state) {
    const auto& stream = recordedStream();
    for (auto _ : state) {
        profinet::ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
        for (const auto& frame : stream) {
            benchmark::DoNotOptimize(accumulator.absorb(frame));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_AbsorbFirstSight)->Unit(benchmark::kMillisecond);

} // namespace
