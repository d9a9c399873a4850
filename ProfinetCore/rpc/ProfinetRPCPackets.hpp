#pragma once

// The datagrams of a PROFINET IO inventory read: connectionless DCE/RPC (DCE 1.1 RPC, NDR)
// on UDP port 34964 carrying the blocks of the PROFINET IO device interface
// (IEC 61158-6-10). Requests go out big-endian; answers are read in the data representation
// they declare, except the PROFINET IO blocks, which are big-endian on every device.

#include "codec/ByteReader.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "support/UUID.hpp"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace profinet::ProfinetRPCPackets {

inline constexpr uint16_t udpPort = 34964;

/// Operations of the PROFINET IO device interface.
enum class Operation : uint16_t { connect = 0, release = 1, read = 2, readImplicit = 5 };

/// DCE 1.1 RPC connectionless packet types that answer a request.
inline constexpr uint8_t responseType = 2;
inline constexpr uint8_t faultType = 3;
inline constexpr uint8_t rejectType = 6;

/// Sizes of the connectionless header, the NDR header and the IODReadResHeader.
inline constexpr std::size_t rpcHeaderSize = 80;
inline constexpr std::size_t ndrHeaderSize = 20;
inline constexpr std::size_t readResponseHeaderSize = 64;

/// The device-access AR this client asks for (a fixed UUID, as every read uses the same).
inline constexpr UUID arUUID{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                              0xbb, 0xcc, 0xdd, 0xee, 0xff}};

/// Record indices.
inline constexpr uint16_t imFilterDataIndex = 0xF840;
inline constexpr uint16_t realIdentificationDataIndex = 0xF000;
inline constexpr uint16_t im0Index = 0xAFF0;
inline constexpr uint16_t pdPortDataRealIndex = 0x802A;

/// The device's object UUID: DEA00000-6C97-11D1-8271-0001DDDDVVVV (instance 1, device ID,
/// vendor ID).
UUID remoteObjectUUID(uint16_t vendorID, uint16_t deviceID);

/// What identifies one request among the datagrams of a read (ProfinetRPCConnection builds
/// the requests).
struct RequestHeader {
    UUID objectUUID;
    UUID activityUUID;
    uint32_t sequenceNumber = 0;
};

/// The fields of an answer's connectionless header, read in its data representation.
struct AnswerHeader {
    uint8_t packetType = 0;
    ByteOrder byteOrder = ByteOrder::bigEndian;
    UUID activityUUID;
    uint32_t sequenceNumber = 0;
    uint16_t operation = 0;
    uint16_t bodyLength = 0;
};

/// The header of a datagram of at least 80 bytes and RPC version 4; nothing otherwise.
std::optional<AnswerHeader> answerHeader(std::span<const uint8_t> datagram);

/// True when the datagram answers that request: same activity, sequence number and operation.
bool answers(const AnswerHeader& answer, const RequestHeader& request, Operation operation);

/// The NDR arguments of an answer (the body after the NDR response header) after checking,
/// in this order: the header, a fault or reject packet, the packet type, a non-zero
/// PNIOStatus, then the lengths.
tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
responseArguments(std::span<const uint8_t> datagram);

/// The record data of a Read or Read Implicit answer: the arguments after the 64-byte
/// IODReadResHeader (block 0x8009), up to the end of the body; may be empty.
tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
responseRecordData(std::span<const uint8_t> datagram);

} // namespace profinet::ProfinetRPCPackets
