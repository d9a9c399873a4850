/*
 * Decodes a PCAP image into frames and reports problems as error values. frameViews does the
 * parsing: it checks the size, settles the byte order from the magic, checks the link type and
 * walks the records to the end. frames runs the same parse and then copies each borrowed span, so
 * its result no longer depends on the input buffer.
 */
#include "capture/ProfinetPCAPImporter.hpp"

#include "capture/ProfinetPCAPFormat.hpp"
#include "codec/ByteReader.hpp"

namespace profinet {

std::string errorDescription(ProfinetPCAPImportError error) {
    switch (error) {
    case ProfinetPCAPImportError::truncatedHeader:
        return "Der PCAP-Header ist unvollständig.";
    case ProfinetPCAPImportError::unsupportedFormat:
        return "Das PCAP-Format oder der Link-Typ wird nicht unterstützt.";
    case ProfinetPCAPImportError::truncatedPacket:
        return "Ein PCAP-Paket ist unvollständig.";
    }
    return "";
}

namespace ProfinetPCAPImporter {

tl::expected<std::vector<ProfinetPCAPFrameView>, ProfinetPCAPImportError>
frameViews(std::span<const uint8_t> data) {
    using Error = ProfinetPCAPImportError;
    if (data.size() < pcap::globalHeaderSize) {
        return tl::unexpected(Error::truncatedHeader);
    }
    // The size check above is what allows the header reads to be dereferenced unchecked: 24 bytes
    // cover both the magic at 0 and the link type at 20.
    ByteReader reader(data, ByteOrder::bigEndian);
    const uint32_t magic = *reader.readUInt32();
    // The magic is read big-endian, so a little-endian file shows it with its bytes reversed.
    if (magic == 0xD4C3B2A1) {
        reader.setByteOrder(ByteOrder::littleEndian);
    } else if (magic != pcap::microsecondMagic) {
        // Among them the nanosecond magic 0xA1B23C4D and pcapng's 0x0A0D0D0A.
        return tl::unexpected(Error::unsupportedFormat);
    }
    // Jumps over the version, time zone, accuracy and snapshot length fields, which are not
    // checked. Reading the link type then leaves the reader at 24, the first record.
    reader.seek(20);
    if (*reader.readUInt32() != pcap::linkTypeEthernet) {
        return tl::unexpected(Error::unsupportedFormat);
    }

    std::vector<ProfinetPCAPFrameView> frames;
    // A file that ends right after the global header gives an empty list, not an error.
    while (reader.remaining() > 0) {
        if (reader.remaining() < pcap::recordHeaderSize) {
            return tl::unexpected(Error::truncatedPacket);
        }
        const uint32_t seconds = *reader.readUInt32();
        const uint32_t microseconds = *reader.readUInt32();
        const uint32_t capturedLength = *reader.readUInt32();
        reader.skip(4); // the length on the wire
        // The length comes from the file; if it says 100 and only 60 bytes remain, readBytes
        // yields nothing and the frames read so far are discarded.
        const auto bytes = reader.readBytes(capturedLength);
        if (!bytes) {
            return tl::unexpected(Error::truncatedPacket);
        }
        frames.push_back({pcap::date({seconds, microseconds}), *bytes});
    }
    return frames;
}

tl::expected<std::vector<ProfinetCapturedFrame>, ProfinetPCAPImportError>
frames(std::span<const uint8_t> data) {
    // map runs the copy only on success; an error passes through unchanged.
    return frameViews(data).map([](const std::vector<ProfinetPCAPFrameView>& views) {
        std::vector<ProfinetCapturedFrame> frames;
        frames.reserve(views.size());
        for (const auto& [timestamp, bytes] : views) {
            frames.push_back({timestamp, {bytes.begin(), bytes.end()}});
        }
        return frames;
    });
}

} // namespace ProfinetPCAPImporter

} // namespace profinet
