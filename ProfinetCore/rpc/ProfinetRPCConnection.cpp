#include "rpc/ProfinetRPCConnection.hpp"

#include "codec/ByteWriter.hpp"

namespace profinet {

namespace {

namespace packets = ProfinetRPCPackets;

// IEC 61158-6-10: the PROFINET IO device interface and the initiator object of this client.
constexpr UUID deviceInterfaceUUID{{0xde, 0xa0, 0x00, 0x01, 0x6c, 0x97, 0x11, 0xd1, 0x82, 0x71,
                                    0x00, 0xa0, 0x24, 0x42, 0xdf, 0x7d}};
constexpr UUID initiatorObjectUUID{{0xde, 0xa0, 0x00, 0x00, 0x6c, 0x97, 0x11, 0xd1, 0x82, 0x71,
                                    0x00, 0x01, 0x76, 0x54, 0x32, 0x10}};

// The NDR arguments may be at most this long, in either direction.
constexpr uint32_t argumentsMaximum = 1500;

// The SessionKey of the Connect; the Release names the AR by it as well.
constexpr uint16_t sessionKey = 0x1234;

// Blocks are written big-endian; this appends one's six-byte header.
void appendBlockHeader(ByteWriter& writer, uint16_t type, uint16_t length) {
    writer.appendUInt16(type).appendUInt16(length).appendUInt8(1).appendUInt8(0);
}

} // namespace

std::vector<uint8_t> ProfinetRPCConnection::requestPacket(Operation operation,
                                                          std::span<const uint8_t> body) {
    auto bodyLength = static_cast<uint32_t>(body.size());
    ByteWriter writer;
    writer.appendUInt8(4);    // RPC version
    writer.appendUInt8(0);    // packet type: request
    writer.appendUInt8(0x20); // flags 1: idempotent
    writer.appendUInt8(0);    // flags 2
    writer.appendZeros(3);    // data representation: big-endian, ASCII, IEEE floating point
    writer.appendUInt8(0);    // serial number, high byte
    writer.appendBytes(remoteObjectUUID.bytes);
    writer.appendBytes(deviceInterfaceUUID.bytes);
    writer.appendBytes(activityUUID.bytes);
    writer.appendUInt32(0); // server boot time: not known yet
    writer.appendUInt32(1); // interface version
    writer.appendUInt32(nextSequence++);
    writer.appendUInt16(static_cast<uint16_t>(operation));
    writer.appendUInt16(0xFFFF); // interface hint: none
    writer.appendUInt16(0xFFFF); // activity hint: none
    writer.appendUInt16(static_cast<uint16_t>(packets::ndrHeaderSize + body.size()));
    writer.appendUInt16(0); // fragment number
    writer.appendUInt8(0);  // no authentication
    writer.appendUInt8(0);  // serial number, low byte
    // NDR request header: ArgsMaximum, ArgsLength, then the conformant array's MaximumCount,
    // Offset and ActualCount.
    writer.appendUInt32(argumentsMaximum);
    writer.appendUInt32(bodyLength);
    writer.appendUInt32(argumentsMaximum);
    writer.appendUInt32(0);
    writer.appendUInt32(bodyLength);
    writer.appendBytes(body);
    return writer.take();
}

std::vector<uint8_t> ProfinetRPCConnection::connectRequest(const std::array<uint8_t, 6>& sourceMAC) {
    ByteWriter writer;
    appendBlockHeader(writer, 0x0101, 56);
    writer.appendUInt16(0x0006); // ARType: IOSAR, the device access AR
    writer.appendBytes(packets::arUUID.bytes);
    writer.appendUInt16(sessionKey);
    writer.appendBytes(sourceMAC);
    writer.appendBytes(initiatorObjectUUID.bytes);
    writer.appendUInt32(0x00000131); // ARProperties: state active, supervisor takeover, device access
    writer.appendUInt16(100);        // CMInitiatorActivityTimeoutFactor: 10 s
    writer.appendUInt16(0x8892);     // CMInitiatorUDPRTPort
    writer.appendUInt16(2);          // StationNameLength
    writer.appendText("tp");
    return requestPacket(Operation::connect, writer.bytes());
}

std::vector<uint8_t> ProfinetRPCConnection::readRequest(uint32_t api, uint16_t slot,
                                                        uint16_t subslot, uint16_t index) {
    return readRequest(Operation::read, packets::arUUID, api, slot, subslot, index);
}

std::vector<uint8_t> ProfinetRPCConnection::readImplicitRequest(uint32_t api, uint16_t slot,
                                                                uint16_t subslot, uint16_t index) {
    return readRequest(Operation::readImplicit, UUID{}, api, slot, subslot, index);
}

std::vector<uint8_t> ProfinetRPCConnection::readRequest(Operation operation, const UUID& ar,
                                                        uint32_t api, uint16_t slot,
                                                        uint16_t subslot, uint16_t index) {
    ByteWriter writer;
    appendBlockHeader(writer, 0x0009, 60);
    writer.appendUInt16(nextReadSequence++);
    writer.appendBytes(ar.bytes);
    writer.appendUInt32(api);
    writer.appendUInt16(slot);
    writer.appendUInt16(subslot);
    writer.appendUInt16(0); // padding
    writer.appendUInt16(index);
    writer.appendUInt32(4096); // RecordDataLength: the most this client takes
    writer.appendZeros(16);    // TargetARUUID
    writer.appendZeros(8);     // RWPadding
    return requestPacket(operation, writer.bytes());
}

std::vector<uint8_t> ProfinetRPCConnection::releaseRequest() {
    ByteWriter writer;
    appendBlockHeader(writer, 0x0114, 28);
    writer.appendUInt16(0); // reserved
    writer.appendBytes(packets::arUUID.bytes);
    writer.appendUInt16(sessionKey);
    writer.appendUInt16(0);      // reserved
    writer.appendUInt16(0x0004); // ControlCommand: release
    writer.appendUInt16(0);      // ControlBlockProperties
    return requestPacket(Operation::release, writer.bytes());
}

tl::expected<void, ProfinetRPCServiceError>
ProfinetRPCConnection::send(std::span<const uint8_t> datagram) {
    // The request's own header names the answer to wait for.
    awaited = packets::answerHeader(datagram);
    return transport.send(datagram);
}

tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError> ProfinetRPCConnection::receive() {
    auto deadline = ProfinetRPCTransport::Clock::now() + transport.timeout();
    while (true) {
        auto received = transport.receive(deadline);
        if (!received)
            return tl::unexpected(received.error());
        auto answer = packets::answerHeader(*received);
        if (answer && awaited &&
            packets::answers(*answer, {remoteObjectUUID, awaited->activityUUID,
                                       awaited->sequenceNumber},
                             static_cast<Operation>(awaited->operation)))
            return std::move(*received);
    }
}

tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
ProfinetRPCConnection::exchange(std::span<const uint8_t> datagram) {
    if (auto sent = send(datagram); !sent)
        return tl::unexpected(sent.error());
    return receive();
}

} // namespace profinet
