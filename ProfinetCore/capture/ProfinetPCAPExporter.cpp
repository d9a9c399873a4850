/*
 * Serialises frames into one in-memory PCAP image: the writer emits the global header, then a
 * record header and the bytes of each frame, and finally gives its buffer away.
 */
#include "capture/ProfinetPCAPExporter.hpp"

#include "capture/ProfinetPCAPFormat.hpp"
#include "codec/ByteWriter.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

namespace profinet::ProfinetPCAPExporter {

std::vector<uint8_t> data(const std::vector<ProfinetCapturedFrame>& frames) {
    // This order puts the magic out as D4 C3 B2 A1, the sign by which frameViews switches to
    // little-endian.
    ByteWriter writer(ByteOrder::littleEndian);
    writer.appendUInt32(pcap::microsecondMagic)
        .appendUInt16(pcap::majorVersion)
        .appendUInt16(pcap::minorVersion)
        .appendUInt32(0) // time zone correction
        .appendUInt32(0) // time stamp accuracy
        .appendUInt32(pcap::snapshotLength)
        .appendUInt32(pcap::linkTypeEthernet);
    for (const ProfinetCapturedFrame& frame : frames) {
        const auto [seconds, microseconds] = pcap::timestamp(frame.timestamp);
        // The record's length fields have 32 bits. Clamping once, before the fields and the span
        // are written, keeps the stated length and the bytes that follow in agreement.
        const std::size_t length = std::min<std::size_t>(frame.bytes.size(), UINT32_MAX);
        writer.appendUInt32(seconds)
            .appendUInt32(microseconds)
            .appendUInt32(static_cast<uint32_t>(length))
            .appendUInt32(static_cast<uint32_t>(length))
            .appendBytes(std::span(frame.bytes).first(length));
    }
    return writer.take();
}

} // namespace profinet::ProfinetPCAPExporter
