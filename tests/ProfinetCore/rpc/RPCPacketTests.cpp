/*
 * Pins down the byte layout of the PROFINET RPC requests and the checks made on answers. A
 * connection builds connect, read, release and raw requests, counting sequence numbers as it goes,
 * and the tests read fields back at fixed offsets: 80 bytes of RPC header, 20 bytes of NDR header,
 * then the block from offset 100. Answers come from fixtures or from the small builders further
 * down, and pass through answerHeader(), answers() and responseRecordData(). The transport is
 * there because a connection needs one; the tests look at the returned datagrams alone.
 */
#include "rpc/ProfinetRPCConnection.hpp"
#include "rpc/ProfinetRPCPackets.hpp"
#include "rpc/ProfinetRPCService.hpp"

#include "ProfinetCore/rpc/RPCFixtures.hpp"
#include "ProfinetCore/rpc/RecordingTransport.hpp"
#include "codec/ByteReader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace profinet {
namespace {

namespace packets = ProfinetRPCPackets;
using fixtures::hex;
namespace rpcFixtures = fixtures::rpc;

// The fixture answers carry this same activity UUID, so a different value here makes the matching
// of answers fail.
const UUID activity = *UUID::fromString("6F1D2E3C-4B5A-4978-8695-A4B3C2D1E0F0");
const std::array<uint8_t, 6> sourceMAC{0x02, 0x00, 0x00, 0x5a, 0x00, 0x01};

// The request header an answer is matched against; the sequence number is the part that the tests
// vary.
packets::RequestHeader header(uint32_t sequence) {
    return {packets::remoteObjectUUID(0x002A, 0x0401), activity, sequence};
}

TEST(RPCPackets, ObjectUUIDCarriesInstanceDeviceAndVendor) {
    // The last six bytes are instance 0x0001, device 0x0401 and vendor 0x002A, big-endian. The
    // vendor is the first argument but stands last in the UUID.
    EXPECT_EQ(ProfinetRPCService::remoteObjectUUID(0x002A, 0x0401).bytes,
              (UUID{{0xDE, 0xA0, 0x00, 0x00, 0x6C, 0x97, 0x11, 0xD1, 0x82, 0x71, 0x00, 0x01, 0x04,
                     0x01, 0x00, 0x2A}}.bytes));
}

// A fresh connection of a read with the test's activity, as the read makes one.
ProfinetRPCConnection connection(testing::RecordingTransport& transport) {
    return {transport, packets::remoteObjectUUID(0x002A, 0x0401), activity};
}

TEST(RPCPackets, ConnectDatagramIsTheHeaderAndOneARBlockReq) {
    testing::RecordingTransport transport;
    auto datagram = connection(transport).connectRequest(sourceMAC);
    // 80 bytes RPC header + 20 bytes NDR header + 60 bytes block = 160. The body length at offset
    // 74 counts the last two parts, 80, while ArgsLength and ActualCount count the block alone,
    // 60.
    ASSERT_EQ(datagram.size(), 160u);
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin(), datagram.begin() + 8),
              hex("04 00 20 00 00 00 00 00")); // request, idempotent, big-endian
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + 8, datagram.begin() + 24),
              hex("de a0 00 00 6c 97 11 d1 82 71 00 01 04 01 00 2a")); // object UUID
    EXPECT_EQ(readUInt16(datagram, 74), 80);     // body length: NDR header and block
    EXPECT_EQ(readUInt32(datagram, 84), 60u);    // ArgsLength
    EXPECT_EQ(readUInt32(datagram, 96), 60u);    // ActualCount
    EXPECT_EQ(readUInt16(datagram, 68), 0);      // opnum Connect
    EXPECT_EQ(readUInt16(datagram, 100), 0x0101);
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + 126, datagram.begin() + 132),
              std::vector<uint8_t>(sourceMAC.begin(), sourceMAC.end()));
    // The two-character station name ends the block with no padding after it; a longer name would
    // move the total and all three lengths.
    EXPECT_EQ(std::string(datagram.begin() + 158, datagram.end()), "tp");
}

TEST(RPCPackets, ReadAndReadImplicitDifferInOperationAndARUUIDOnly) {
    testing::RecordingTransport transport;
    // Two fresh connections, so that both requests have sequence number 0. Taken from one
    // connection, the counters at offsets 64 and 106 would differ too and the byte comparison
    // below would fail.
    auto read = connection(transport).readRequest(0, 0, 0x8001, packets::pdPortDataRealIndex);
    auto implicit =
        connection(transport).readImplicitRequest(0, 0, 0x8001, packets::pdPortDataRealIndex);
    ASSERT_EQ(read.size(), 164u);
    ASSERT_EQ(implicit.size(), 164u);
    EXPECT_EQ(readUInt16(read, 74), 84);
    EXPECT_EQ(readUInt32(read, 84), 64u);
    EXPECT_EQ(readUInt16(read, 68), 2);
    EXPECT_EQ(readUInt16(implicit, 68), 5);
    EXPECT_EQ(readUInt16(read, 134), 0x802A);
    EXPECT_EQ(readUInt16(read, 130), 0x8001);
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 108, read.begin() + 124),
              std::vector<uint8_t>(packets::arUUID.bytes.begin(), packets::arUUID.bytes.end()));
    // Offset 69 is the low byte of the big-endian operation number at 68, 2 for read and 5 for
    // read implicit; the high byte is 0 in both. The AR UUID fills offsets 108 to 123. Everything
    // else has to match byte for byte.
    for (size_t offset = 0; offset < read.size(); ++offset) {
        bool operation = offset == 69;
        bool arUUID = offset >= 108 && offset < 124;
        if (!operation && !arUUID) {
            EXPECT_EQ(read[offset], implicit[offset]) << "offset " << offset;
        }
    }
}

TEST(RPCPackets, EveryRequestOfAReadHasItsOwnSequenceNumber) {
    testing::RecordingTransport transport;
    // One connection for all three requests, since the counters live in it. The connect takes RPC
    // sequence number 0, so the first read has 1 in the RPC header but 0 in its block, and the
    // second has 2 and 1.
    auto read = connection(transport);
    auto connect = read.connectRequest(sourceMAC);
    auto first = read.readImplicitRequest(0, 0, 1, 0xAFF0);
    auto second = read.readImplicitRequest(0, 0, 1, 0xAFF0);
    EXPECT_EQ(readUInt32(connect, 64), 0u);
    EXPECT_EQ(readUInt32(first, 64), 1u);
    EXPECT_EQ(readUInt32(second, 64), 2u);
    EXPECT_EQ(readUInt16(first, 106), 0);  // IODReadReqHeader SeqNumber: reads alone count
    EXPECT_EQ(readUInt16(second, 106), 1);
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 40, first.begin() + 56),
              std::vector<uint8_t>(activity.bytes.begin(), activity.bytes.end()));
}

TEST(RPCPackets, ReleaseCarriesTheARAndTheReleaseCommand) {
    testing::RecordingTransport transport;
    auto datagram = connection(transport).releaseRequest();
    ASSERT_EQ(datagram.size(), 132u);
    EXPECT_EQ(readUInt16(datagram, 68), 1);
    EXPECT_EQ(readUInt16(datagram, 100), 0x0114);
    // The block length leaves out the four bytes of block type and length: 132 - 100 - 4 = 28.
    EXPECT_EQ(readUInt16(datagram, 102), 28);
    EXPECT_EQ(readUInt16(datagram, 128), 0x0004);
}

TEST(RPCPackets, RequestPacketWrapsAnyBody) {
    testing::RecordingTransport transport;
    // Three arbitrary bytes show that the body is copied without being interpreted. The lengths
    // follow it, 20 + 3 = 23, while both maximum fields stay at 1500.
    auto datagram = connection(transport).requestPacket(packets::Operation::read, hex("aa bb cc"));
    ASSERT_EQ(datagram.size(), 103u);
    EXPECT_EQ(readUInt16(datagram, 74), 23);  // body length: NDR header and body
    EXPECT_EQ(readUInt32(datagram, 80), 1500u); // ArgsMaximum
    EXPECT_EQ(readUInt32(datagram, 84), 3u);    // ArgsLength
    EXPECT_EQ(readUInt32(datagram, 88), 1500u); // MaximumCount
    EXPECT_EQ(readUInt32(datagram, 92), 0u);    // Offset
    EXPECT_EQ(readUInt32(datagram, 96), 3u);    // ActualCount
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + 100, datagram.end()), hex("aa bb cc"));
}

TEST(RPCPackets, AnswerHeaderFollowsTheDeclaredByteOrder) {
    // The same answer in both byte orders must yield identical header values, so code after
    // answerHeader() need not know the order used on the wire.
    for (const auto* datagram : {&rpcFixtures::im0AnswerLittleEndian, &rpcFixtures::im0AnswerBigEndian}) {
        auto answer = packets::answerHeader(*datagram);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->packetType, 2);
        EXPECT_EQ(answer->activityUUID, activity);
        EXPECT_EQ(answer->sequenceNumber, 3u);
        EXPECT_EQ(answer->operation, 5);
        EXPECT_EQ(answer->bodyLength, 144);
        // An answer belongs to a request when activity, sequence number and operation agree. Each
        // refusal below changes one of the three, so a late answer to request 2 is not taken for
        // that of request 3.
        EXPECT_TRUE(packets::answers(*answer, header(3), packets::Operation::readImplicit));
        EXPECT_FALSE(packets::answers(*answer, header(2), packets::Operation::readImplicit));
        EXPECT_FALSE(packets::answers(*answer, header(3), packets::Operation::read));
        EXPECT_FALSE(packets::answers(*answer, {header(3).objectUUID, UUID{}, 3},
                                      packets::Operation::readImplicit));
        auto data = packets::responseRecordData(*datagram);
        ASSERT_TRUE(data) << data.error().errorDescription();
        // Body length 144 less 20 bytes NDR header and 64 bytes block header leaves 60 bytes of
        // record.
        EXPECT_EQ(data->size(), 60u);
        // Read big-endian for both datagrams: the declared byte order applies to the RPC and NDR
        // headers, not to the PROFINET record.
        EXPECT_EQ(readUInt16(*data, 0), 0x0020);
    }
}

TEST(RPCPackets, RefusalsComeBeforeLengthChecks) {
    // The status or fault has to be reported ahead of any truncation error, otherwise the user
    // would see a malformed answer where the device has in fact said no. The four status bytes
    // appear in the text in the same order for either byte order.
    auto refused = packets::responseRecordData(rpcFixtures::refusedReadLittleEndian);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ProfinetRPCServiceError::unsupportedRecord(
                                   "The device refused the record read (PNIO status DE 80 B0 0A)."));
    auto connect = packets::responseArguments(rpcFixtures::refusedConnectBigEndian);
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().payload,
              "The device refused the record read (PNIO status DB 81 01 04).");
    auto fault = packets::responseRecordData(rpcFixtures::faultPDU);
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error(), ProfinetRPCServiceError::unsupportedRecord(
                                 "PROFINET RPC returned a fault for the requested record."));
}

// A big-endian answer with the given packet type and body (NDR header included).
std::vector<uint8_t> answer(uint8_t type, const std::vector<uint8_t>& body,
                            std::optional<uint16_t> bodyLength = std::nullopt) {
    // Byte 4 is the data representation, and its zero declares big-endian; that is why the length
    // below is written high byte first. Byte 1 is replaced by the packet type.
    auto datagram = hex("04 00 0a 00 00 00 00 00");
    datagram[1] = type;
    datagram.resize(80, 0);
    // The override lets a datagram declare a length that its body does not have, such as 200 for a
    // body of 20 bytes.
    auto length = bodyLength.value_or(static_cast<uint16_t>(body.size()));
    datagram[74] = static_cast<uint8_t>(length >> 8);
    datagram[75] = static_cast<uint8_t>(length & 0xff);
    datagram.insert(datagram.end(), body.begin(), body.end());
    return datagram;
}

std::vector<uint8_t> readResponse(uint16_t blockType, size_t recordBytes) {
    // The zeroed NDR header carries a status of zero, so the answer passes as accepted and the
    // checks get as far as the block type.
    std::vector<uint8_t> body(20, 0);
    body.push_back(static_cast<uint8_t>(blockType >> 8));
    body.push_back(static_cast<uint8_t>(blockType & 0xff));
    // 84 is 20 bytes NDR header + 64 bytes block header. The fill covers the rest of the block
    // header as well as the record, so no field in it holds the real record length.
    body.resize(84 + recordBytes, 0x11);
    return body;
}

TEST(RPCPackets, AnswerCheckFailures) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        ProfinetRPCServiceError expected;
    };
    auto malformed = ProfinetRPCServiceError::malformedResponse;
    // Most cases sit just beside a limit: 79 bytes is one short of the RPC header, 80 + 19 = 99
    // one short of both headers, and body 83 one short of 84. The reject has a four-byte body, yet
    // must be reported as a fault, which shows that the packet type is checked before the minimum
    // length. The 0x8008 case has a full-sized body, so its block type is the sole reason to
    // refuse it.
    std::vector<Case> cases{
        {"shorter than the header", std::vector<uint8_t>(79, 0),
         malformed("RPC response shorter than header+NRD payload.")},
        {"header without NDR header", answer(2, std::vector<uint8_t>(19, 0)),
         malformed("RPC response shorter than header+NRD payload.")},
        {"unexpected packet type", answer(0x0C, std::vector<uint8_t>(20, 0)),
         malformed("Unexpected RPC packet type 0x0C.")},
        {"working packet", answer(4, std::vector<uint8_t>(20, 0)),
         malformed("Unexpected RPC packet type 0x04.")},
        {"reject", answer(6, hex("1c 00 00 09")),
         ProfinetRPCServiceError::unsupportedRecord(
             "PROFINET RPC returned a fault for the requested record.")},
        {"body longer than the datagram", answer(2, std::vector<uint8_t>(20, 0), 200),
         malformed("RPC body truncated.")},
        {"exactly 100 bytes, body 20", answer(2, std::vector<uint8_t>(20, 0)),
         malformed("RPC NRD payload truncated.")},
        {"body 83", answer(2, std::vector<uint8_t>(83, 0)), malformed("RPC NRD payload truncated.")},
        {"other block than IODReadResHeader", answer(2, readResponse(0x8008, 4)),
         ProfinetRPCServiceError::unsupportedRecord(
             "Unexpected PROFINET RPC IOD response block.")},
    };
    for (const auto& each : cases) {
        auto result = packets::responseRecordData(each.datagram);
        ASSERT_FALSE(result) << each.name;
        EXPECT_EQ(result.error(), each.expected) << each.name;
    }
}

TEST(RPCPackets, RecordDataRunsToTheEndOfTheBody) {
    // A body of exactly 84 bytes is a valid answer with an empty record, not a truncated one.
    auto empty = packets::responseRecordData(answer(2, readResponse(0x8009, 0)));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto withTrailer = answer(2, readResponse(0x8009, 5));
    withTrailer.push_back(0xEE); // beyond the body: ignored
    auto data = packets::responseRecordData(withTrailer);
    ASSERT_TRUE(data);
    // The declared body is 84 + 5 = 89 bytes, so the record ends at offset 169 and the extra byte
    // there is left out. The result also shows that the size comes from the body length, not from
    // the 0x11 bytes in the block header.
    EXPECT_EQ(*data, std::vector<uint8_t>(5, 0x11));
}

TEST(RPCPackets, AnswerCheckNeverReadsOutsideItsInput) {
    for (const auto* datagram : {&rpcFixtures::im0AnswerLittleEndian, &rpcFixtures::faultPDU,
                                 &rpcFixtures::refusedReadLittleEndian}) {
        // Tries each shorter prefix, beginning with the empty one; the full datagrams are covered
        // by the tests above.
        for (size_t size = 0; size < datagram->size(); ++size) {
            // A copy of exactly this size, so that reading too far leaves the buffer instead of
            // quietly finding the remaining fixture bytes. The results are dropped because the
            // point is that no call throws or crashes.
            std::vector<uint8_t> cut(datagram->begin(), datagram->begin() + static_cast<long>(size));
            (void)packets::answerHeader(cut);
            (void)packets::responseRecordData(cut);
        }
    }
}

} // namespace
} // namespace profinet
