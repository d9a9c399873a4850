/*
 * Parses received IPv4 packets and UDP datagrams and builds complete Ethernet frames to send back.
 * On input, parseIPv4Packet checks the header and yields a payload view that parseUDP can take
 * apart. On output, both builders write the headers with zeroed checksum fields, pad the frame,
 * take the bytes out of the writer and only then patch the checksums in. The parsers return views
 * into the caller's buffer, so that buffer must outlive their results.
 */
#include "IPv4Frames.hpp"

#include <algorithm>

namespace profinet::lab {

namespace {

constexpr uint8_t icmpProtocol = 1;
constexpr uint8_t defaultTimeToLive = 64;

// RFC 1071: the ones' complement of the ones' complement sum of 16-bit words.
uint16_t internetChecksum(std::span<const uint8_t> bytes, uint32_t sum = 0) {
    for (size_t index = 0; index + 1 < bytes.size(); index += 2)
        sum += static_cast<uint32_t>(bytes[index] << 8 | bytes[index + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero, so a trailing
    // 0xab adds 0xab00.
    if (bytes.size() % 2 != 0)
        sum += static_cast<uint32_t>(bytes.back() << 8);
    // Folding can itself carry, hence the loop: 0x1ffff becomes 0x10000, then 0x0001, and the
    // result is 0xfffe.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xffff);
}

void writeEthernetHeader(FrameWriter& writer, const MAC& destination, const MAC& source) {
    writer.raw(destination);
    writer.raw(source);
    writer.u16(ipv4EtherType);
}

// Writes a 20-byte IPv4 header (no options, don't fragment) and returns where it starts.
size_t writeIPv4Header(FrameWriter& writer, const IPv4& source, const IPv4& destination,
                       uint8_t protocol, size_t payloadSize, uint16_t identification) {
    // Callers need this offset to patch the checksum at bytes 10 and 11 once the frame is
    // complete.
    auto start = writer.size();
    writer.u8(0x45); // version 4, header length 5 words
    writer.u8(0);
    // The field has 16 bits, so payloadSize must not exceed 65515.
    writer.u16(static_cast<uint16_t>(20 + payloadSize));
    writer.u16(identification);
    writer.u16(0x4000); // don't fragment
    writer.u8(defaultTimeToLive);
    writer.u8(protocol);
    writer.u16(0); // checksum, patched below
    writer.raw(source);
    writer.raw(destination);
    return start;
}

} // namespace

std::optional<IPv4Packet> parseIPv4Packet(std::span<const uint8_t> bytes) {
    // The size test comes first because the fixed offsets read below all lie within these 20
    // bytes.
    if (bytes.size() < 20 || bytes[0] >> 4 != 4)
        return std::nullopt;
    size_t headerLength = static_cast<size_t>(bytes[0] & 0x0f) * 4;
    size_t totalLength = static_cast<size_t>(bytes[2] << 8 | bytes[3]);
    uint16_t fragment = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    // Ethernet pads short packets, so the frame may hold more than the total length.
    if (headerLength < 20 || totalLength < headerLength || totalLength > bytes.size())
        return std::nullopt;
    // The mask leaves out the don't-fragment bit, so 0x4000 passes while 0x2000 (more fragments)
    // or any nonzero offset is rejected.
    if ((fragment & 0x3fff) != 0) // more fragments, or not the first: not ours to reassemble
        return std::nullopt;
    // Summing a header together with its stored checksum gives 0xffff when intact, whose
    // complement is zero.
    if (internetChecksum(bytes.first(headerLength)) != 0)
        return std::nullopt;
    IPv4Packet packet;
    std::copy_n(bytes.begin() + 12, 4, packet.source.begin());
    std::copy_n(bytes.begin() + 16, 4, packet.destination.begin());
    packet.protocol = bytes[9];
    // Cutting at the total length keeps Ethernet padding out of the payload; starting the payload
    // at headerLength skips any IP options.
    packet.datagram = bytes.first(totalLength);
    packet.payload = packet.datagram.subspan(headerLength);
    return packet;
}

std::optional<UDPDatagram> parseUDP(std::span<const uint8_t> bytes) {
    FrameReader reader(bytes);
    auto sourcePort = reader.u16();
    auto destinationPort = reader.u16();
    auto length = reader.u16();
    // The length includes the 8-byte header, so 8 means an empty payload, and a smaller value
    // would make the subtraction below wrap around.
    if (!sourcePort || !destinationPort || !length || *length < 8 || *length > bytes.size())
        return std::nullopt;
    return UDPDatagram{*sourcePort, *destinationPort, bytes.subspan(8, *length - 8u)};
}

std::vector<uint8_t> udpFrame(const UDPEndpoints& endpoints, std::span<const uint8_t> payload,
                              uint16_t identification) {
    FrameWriter writer;
    writeEthernetHeader(writer, endpoints.destinationMAC, endpoints.sourceMAC);
    auto udpLength = 8 + payload.size();
    auto ipStart = writeIPv4Header(writer, endpoints.source, endpoints.destination, udpProtocol,
                                   udpLength, identification);
    auto udpStart = writer.size();
    writer.u16(endpoints.sourcePort);
    writer.u16(endpoints.destinationPort);
    writer.u16(static_cast<uint16_t>(udpLength));
    writer.u16(0); // checksum, patched below
    writer.raw(payload);
    // Padding belongs to neither the IP nor the UDP length, so the checksums below cover explicit
    // ranges instead of running to the end of the frame.
    writer.padToEthernetMinimum();
    auto frame = writer.take();

    auto header = std::span<const uint8_t>(frame).subspan(ipStart, 20);
    auto headerChecksum = internetChecksum(header);
    frame[ipStart + 10] = static_cast<uint8_t>(headerChecksum >> 8);
    frame[ipStart + 11] = static_cast<uint8_t>(headerChecksum & 0xff);

    // RFC 768: the checksum covers a pseudo header of addresses, protocol and UDP length.
    uint32_t pseudo = 0;
    // Header bytes 12 to 19 hold the source and destination addresses, read here as four 16-bit
    // words.
    for (size_t index = 0; index < 8; index += 2)
        pseudo += static_cast<uint32_t>(frame[ipStart + 12 + index] << 8 |
                                        frame[ipStart + 13 + index]);
    pseudo += udpProtocol;
    // The UDP length counts twice, here and as a field of the UDP header summed below.
    pseudo += static_cast<uint32_t>(udpLength);
    auto udpChecksum =
        internetChecksum(std::span<const uint8_t>(frame).subspan(udpStart, udpLength), pseudo);
    if (udpChecksum == 0)
        udpChecksum = 0xffff; // zero means "no checksum" in UDP over IPv4
    frame[udpStart + 6] = static_cast<uint8_t>(udpChecksum >> 8);
    frame[udpStart + 7] = static_cast<uint8_t>(udpChecksum & 0xff);
    return frame;
}

std::vector<uint8_t> icmpPortUnreachable(const MAC& destinationMAC, const MAC& sourceMAC,
                                         const IPv4& source, const IPv4Packet& offending,
                                         uint16_t identification) {
    // Derived from the two views, so IP options are included in the quote.
    auto headerLength = offending.datagram.size() - offending.payload.size();
    // A short payload is quoted whole: a 20-byte header with 3 payload bytes gives 23 bytes, not
    // 28.
    auto quoted = offending.datagram.first(std::min(offending.datagram.size(), headerLength + 8));
    FrameWriter writer;
    writeEthernetHeader(writer, destinationMAC, sourceMAC);
    auto icmpLength = 8 + quoted.size();
    auto ipStart = writeIPv4Header(writer, source, offending.source, icmpProtocol, icmpLength,
                                   identification);
    auto icmpStart = writer.size();
    writer.u8(3); // destination unreachable
    writer.u8(3); // port unreachable
    writer.u16(0);
    writer.u32(0);
    writer.raw(quoted);
    writer.padToEthernetMinimum();
    auto frame = writer.take();
    auto headerChecksum = internetChecksum(std::span<const uint8_t>(frame).subspan(ipStart, 20));
    frame[ipStart + 10] = static_cast<uint8_t>(headerChecksum >> 8);
    frame[ipStart + 11] = static_cast<uint8_t>(headerChecksum & 0xff);
    // Unlike UDP, ICMP over IPv4 has no pseudo header, so the sum starts at zero and covers just
    // the message and its quote.
    auto icmpChecksum =
        internetChecksum(std::span<const uint8_t>(frame).subspan(icmpStart, icmpLength));
    frame[icmpStart + 2] = static_cast<uint8_t>(icmpChecksum >> 8);
    frame[icmpStart + 3] = static_cast<uint8_t>(icmpChecksum & 0xff);
    return frame;
}

} // namespace profinet::lab
