#include "rpc/ProfinetRPCPackets.hpp"

#include "codec/ByteWriter.hpp"
#include "text/L10n.hpp"

#include <algorithm>
#include <cstdio>

namespace profinet::ProfinetRPCPackets {

namespace {

tl::unexpected<ProfinetRPCServiceError> malformed(const char* detail) {
    return tl::unexpected(ProfinetRPCServiceError::malformedResponse(detail));
}

} // namespace

UUID remoteObjectUUID(uint16_t vendorID, uint16_t deviceID) {
    UUID uuid{{0xde, 0xa0, 0x00, 0x00, 0x6c, 0x97, 0x11, 0xd1, 0x82, 0x71, 0x00, 0x01}};
    uuid.bytes[12] = static_cast<uint8_t>(deviceID >> 8);
    uuid.bytes[13] = static_cast<uint8_t>(deviceID & 0xff);
    uuid.bytes[14] = static_cast<uint8_t>(vendorID >> 8);
    uuid.bytes[15] = static_cast<uint8_t>(vendorID & 0xff);
    return uuid;
}

std::optional<AnswerHeader> answerHeader(std::span<const uint8_t> datagram) {
    if (datagram.size() < rpcHeaderSize || datagram[0] != 4)
        return std::nullopt;
    AnswerHeader header;
    header.packetType = datagram[1];
    // DCE 1.1 RPC: the high nibble of the first data-representation byte is 1 for
    // little-endian integers; the header's numbers and the first three UUID fields follow it.
    header.byteOrder =
        (datagram[4] & 0xF0) == 0x10 ? ByteOrder::littleEndian : ByteOrder::bigEndian;
    ByteReader reader(datagram, header.byteOrder);
    reader.seek(40);
    auto timeLow = reader.readUInt32();
    auto timeMid = reader.readUInt16();
    auto timeHigh = reader.readUInt16();
    auto node = reader.readBytes(8);
    reader.seek(64);
    auto sequence = reader.readUInt32();
    auto operation = reader.readUInt16();
    reader.seek(74);
    auto bodyLength = reader.readUInt16();
    if (reader.failed() || !timeLow || !timeMid || !timeHigh || !node || !sequence ||
        !operation || !bodyLength)
        return std::nullopt;
    ByteWriter canonical;
    canonical.appendUInt32(*timeLow).appendUInt16(*timeMid).appendUInt16(*timeHigh);
    canonical.appendBytes(*node);
    std::copy_n(canonical.bytes().begin(), 16, header.activityUUID.bytes.begin());
    header.sequenceNumber = *sequence;
    header.operation = *operation;
    header.bodyLength = *bodyLength;
    return header;
}

bool answers(const AnswerHeader& answer, const RequestHeader& request, Operation operation) {
    return answer.activityUUID == request.activityUUID &&
           answer.sequenceNumber == request.sequenceNumber &&
           answer.operation == static_cast<uint16_t>(operation);
}

tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
responseArguments(std::span<const uint8_t> datagram) {
    if (datagram.size() < rpcHeaderSize)
        return malformed("RPC response shorter than header+NRD payload.");
    auto packetType = datagram[1];
    if (packetType == faultType || packetType == rejectType)
        return tl::unexpected(ProfinetRPCServiceError::unsupportedRecord(
            L10n::string("PROFINET RPC returned a fault for the requested record.")));
    if (packetType != responseType) {
        char text[64];
        std::snprintf(text, sizeof text, "Unexpected RPC packet type 0x%02X.", packetType);
        return malformed(text);
    }
    auto order = (datagram[4] & 0xF0) == 0x10 ? ByteOrder::littleEndian : ByteOrder::bigEndian;
    ByteReader reader(datagram, order);
    reader.seek(74);
    auto bodyLength = reader.readUInt16().value_or(0);

    // A refused call answers with a PNIOStatus other than zero, with or without the blocks
    // that follow it; the status comes before any length is judged. NDR reads it as one
    // 32-bit number, so a little-endian answer carries its four bytes reversed.
    reader.seek(rpcHeaderSize);
    if (bodyLength >= 4) {
        if (auto status = reader.readUInt32(); status && *status != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%02X %02X %02X %02X", *status >> 24,
                          *status >> 16 & 0xFF, *status >> 8 & 0xFF, *status & 0xFF);
            return tl::unexpected(ProfinetRPCServiceError::unsupportedRecord(
                L10n::format("The device refused the record read (PNIO status %@).",
                             {std::string(text)})));
        }
    }
    if (datagram.size() < rpcHeaderSize + ndrHeaderSize)
        return malformed("RPC response shorter than header+NRD payload.");
    if (datagram.size() < rpcHeaderSize + bodyLength)
        return malformed("RPC body truncated.");
    if (bodyLength < ndrHeaderSize)
        return malformed("RPC NRD payload truncated.");
    auto arguments = datagram.subspan(rpcHeaderSize + ndrHeaderSize, bodyLength - ndrHeaderSize);
    return std::vector<uint8_t>(arguments.begin(), arguments.end());
}

tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
responseRecordData(std::span<const uint8_t> datagram) {
    auto arguments = responseArguments(datagram);
    if (!arguments)
        return arguments;
    if (arguments->size() < readResponseHeaderSize)
        return malformed("RPC NRD payload truncated.");
    if (readUInt16(*arguments, 0) != 0x8009)
        return tl::unexpected(ProfinetRPCServiceError::unsupportedRecord(
            L10n::string("Unexpected PROFINET RPC IOD response block.")));
    arguments->erase(arguments->begin(),
                     arguments->begin() + static_cast<std::ptrdiff_t>(readResponseHeaderSize));
    return arguments;
}

} // namespace profinet::ProfinetRPCPackets
