// The PROFINET RPC client against Wireshark's DCE/RPC and PN-IO dissectors: every request the
// client builds decodes with the fields it means and nothing malformed, and the answer
// fixtures the unit tests parse decode in Wireshark to the values the parsers read.

#include "rpc/ProfinetRPCConnection.hpp"
#include "rpc/ProfinetRPCPackets.hpp"
#include "rpc/ProfinetRPCService.hpp"

#include "ProfinetCore/rpc/RPCFixtures.hpp"
#include "ProfinetCore/rpc/RecordingTransport.hpp"
#include "codec/ByteWriter.hpp"
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace packets = ProfinetRPCPackets;
namespace rpcFixtures = fixtures::rpc;
using tshark::DecodedPacket;

// Given in upper case here; the Connect check expects the same digits in lower case, as tshark
// prints them. The result of fromString is dereferenced unchecked, so the text must remain a valid
// UUID.
const UUID activity = *UUID::fromString("6F1D2E3C-4B5A-4978-8695-A4B3C2D1E0F0");
// Serves both as the Ethernet address of the engineering side and as the initiator address in the
// Connect request, where the test expects 02:00:00:5a:00:01.
const std::array<uint8_t, 6> adapterMAC{0x02, 0x00, 0x00, 0x5a, 0x00, 0x01};
const std::array<uint8_t, 6> deviceMAC{0x00, 0xa0, 0x45, 0x9e, 0x31, 0x70};

// IPv4 header checksum: the sum of the big-endian 16-bit words with the carries added back in,
// then inverted. A sum of 0x2479C folds to 0x479E and gives 0xB861. A last odd byte would be left
// out, so the input needs an even length; the one caller passes 20 bytes.
uint16_t internetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    // Written as index + 1 < size so that an empty span does not underflow, as size - 1 would.
    for (size_t index = 0; index + 1 < bytes.size(); index += 2)
        sum += static_cast<uint32_t>(bytes[index] << 8 | bytes[index + 1]);
    // A loop because folding can carry again: 0x1FFFF becomes 0x10000 and only then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// An Ethernet frame with the datagram in UDP over IPv4, to or from the device's RPC port.
std::vector<uint8_t> udpFrame(std::span<const uint8_t> datagram, bool toDevice) {
    ByteWriter writer;
    writer.appendBytes(toDevice ? deviceMAC : adapterMAC);
    writer.appendBytes(toDevice ? adapterMAC : deviceMAC);
    writer.appendUInt16(0x0800);
    // The header starts after the 14 Ethernet bytes; the position is kept for filling in the
    // checksum later.
    auto ipStart = writer.size();
    // Version 4 and a header of five 32-bit words, hence the 20 bytes summed below.
    writer.appendUInt8(0x45).appendUInt8(0);
    // Total length: 20 bytes of IPv4 header, 8 of UDP header and the datagram. It is a 16-bit
    // field, so a datagram may have at most 65507 bytes.
    writer.appendUInt16(static_cast<uint16_t>(28 + datagram.size()));
    // Identification 1, don't fragment, time to live 64, protocol 17 for UDP. The checksum field
    // must be zero while the sum is taken, so it is written as 0 here and patched at the end.
    writer.appendUInt16(1).appendUInt16(0x4000).appendUInt8(64).appendUInt8(17).appendUInt16(0);
    std::array<uint8_t, 4> engineering{192, 168, 0, 100};
    std::array<uint8_t, 4> device{192, 168, 0, 21};
    writer.appendBytes(toDevice ? engineering : device);
    writer.appendBytes(toDevice ? device : engineering);
    writer.appendUInt16(toDevice ? 50000 : 34964);
    writer.appendUInt16(toDevice ? 34964 : 50000);
    // The UDP length includes its own 8 header bytes. A checksum of 0 means "not computed" in UDP
    // over IPv4, so none has to be supplied.
    writer.appendUInt16(static_cast<uint16_t>(8 + datagram.size())).appendUInt16(0);
    writer.appendBytes(datagram);
    auto frame = writer.take();
    auto checksum = internetChecksum(std::span<const uint8_t>(frame).subspan(ipStart, 20));
    // The checksum sits at offset 10 of the IPv4 header, bytes 24 and 25 of the frame, high byte
    // first.
    frame[ipStart + 10] = static_cast<uint8_t>(checksum >> 8);
    frame[ipStart + 11] = static_cast<uint8_t>(checksum & 0xFF);
    return frame;
}

// A big-endian Read Implicit answer around `record`, as a device sends it.
std::vector<uint8_t> readAnswer(uint16_t index, uint16_t subslot, const std::vector<uint8_t>& record) {
    // A complete answer serves as the template: 80 bytes of RPC header, 20 bytes of status and
    // array counts, then the 64-byte read response header. Only the fields that depend on the
    // record are replaced, so the offsets here are tied to this fixture.
    const auto& model = rpcFixtures::im0AnswerBigEndian;
    std::vector<uint8_t> arguments(model.begin() + 100, model.begin() + 164);
    // Within the read response header the subslot is at 30, the index at 34 and the record length
    // at 36, in big-endian order like the template.
    arguments[30] = static_cast<uint8_t>(subslot >> 8);
    arguments[31] = static_cast<uint8_t>(subslot & 0xFF);
    arguments[34] = static_cast<uint8_t>(index >> 8);
    arguments[35] = static_cast<uint8_t>(index & 0xFF);
    ByteWriter length;
    length.appendUInt32(static_cast<uint32_t>(record.size()));
    std::copy(length.bytes().begin(), length.bytes().end(), arguments.begin() + 36);
    arguments.insert(arguments.end(), record.begin(), record.end());
    ByteWriter writer;
    writer.appendBytes(std::span<const uint8_t>(model).first(74));
    // Replaces the fragment length at bytes 74 and 75 of the RPC header, which counts everything
    // after that header. A 100-byte record gives 164 bytes of arguments and a length of 184.
    writer.appendUInt16(static_cast<uint16_t>(20 + arguments.size()));
    writer.appendBytes(std::span<const uint8_t>(model).subspan(76, 4));
    auto count = static_cast<uint32_t>(arguments.size());
    // Status 0 for success, the argument length, then the array's maximum count, offset and actual
    // count. Argument length and actual count must agree with the bytes that follow.
    writer.appendUInt32(0).appendUInt32(count).appendUInt32(1500).appendUInt32(0).appendUInt32(count);
    writer.appendBytes(arguments);
    return writer.take();
}

// Uses EXPECT so that a bad packet does not keep the remaining ones from being checked.
void expectNoProblems(const DecodedPacket& packet) {
    // Answers alone lack their requests; that note is not a problem of the bytes.
    EXPECT_EQ(packet.problems(), std::vector<std::string>{});
    EXPECT_FALSE(packet.has("_ws.malformed"));
}

TEST(RPCTshark, EveryRequestDecodesAsMeant) {
    testing::RecordingTransport transport;
    // The second number comes first in the UUID: 0x00B0 and 0x0142 end it with 0142 00b0, as the
    // Connect check expects.
    ProfinetRPCConnection connection(transport, packets::remoteObjectUUID(0x00B0, 0x0142),
                                     activity);
    // The four requests come from one connection in the order of a session. The sequence numbers
    // checked below belong to this order, so moving or adding a call can change them.
    auto connect = connection.connectRequest(adapterMAC);
    auto read = connection.readRequest(0, 0, 0, packets::imFilterDataIndex);
    auto implicit = connection.readImplicitRequest(0, 0, 0x8001, packets::pdPortDataRealIndex);
    auto release = connection.releaseRequest();
    auto decoded = tshark::decode({udpFrame(connect, true), udpFrame(read, true),
                                   udpFrame(implicit, true), udpFrame(release, true)});
    ASSERT_EQ(decoded.size(), 4u);
    for (const auto& packet : decoded)
        expectNoProblems(packet);
    // Operation numbers of the PROFINET IO interface: 0 connect, 1 release, 2 read, 5 read
    // implicit.
    EXPECT_EQ(decoded[0].value("dcerpc.opnum"), "0");
    EXPECT_EQ(decoded[0].value("dcerpc.obj_id"), "dea00000-6c97-11d1-8271-0001014200b0");
    EXPECT_EQ(decoded[0].value("dcerpc.dg_act_id"), "6f1d2e3c-4b5a-4978-8695-a4b3c2d1e0f0");
    // Wireshark repeats the AR UUID in its per-AR summary.
    for (const auto& ar : decoded[0].values("pn_io.ar_uuid"))
        EXPECT_EQ(ar, "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(decoded[0].values("pn_io.cminitiator_mac_add").back(), "02:00:00:5a:00:01");
    EXPECT_EQ(decoded[0].value("pn_io.ar_properties"), "0x00000131");
    EXPECT_EQ(decoded[0].value("pn_io.cminitiator_station_name"), "tp");
    EXPECT_EQ(decoded[1].value("dcerpc.opnum"), "2");
    EXPECT_EQ(decoded[1].value("dcerpc.dg_seqnum"), "1");
    // Compared with a literal rather than with imFilterDataIndex, so a wrong constant is caught
    // too; the same goes for 0x802a below.
    EXPECT_EQ(decoded[1].value("pn_io.index"), "0xf840");
    EXPECT_EQ(decoded[2].value("dcerpc.opnum"), "5");
    EXPECT_EQ(decoded[2].value("pn_io.index"), "0x802a");
    EXPECT_EQ(decoded[2].value("pn_io.subslot_nr"), "0x8001");
    EXPECT_EQ(decoded[2].value("pn_io.seq_number"), "1");
    EXPECT_EQ(decoded[3].value("dcerpc.opnum"), "1");
    EXPECT_EQ(decoded[3].value("pn_io.control_command"), "0x0004");
    EXPECT_EQ(decoded[3].value("pn_io.control_command.release"), "1");
}

// The first two fixtures are the same kind of answer in both byte orders and are also run through
// the client's own parsers; the last two are refusals and are checked in Wireshark's decoding
// only.
TEST(RPCTshark, AnswerFixturesDecodeToWhatTheParsersRead) {
    auto decoded = tshark::decode({
        udpFrame(rpcFixtures::im0AnswerLittleEndian, false),
        udpFrame(rpcFixtures::im0AnswerBigEndian, false),
        udpFrame(rpcFixtures::refusedReadLittleEndian, false),
        udpFrame(rpcFixtures::refusedConnectBigEndian, false),
    });
    ASSERT_EQ(decoded.size(), 4u);
    for (size_t index = 0; index < 2; ++index) {
        expectNoProblems(decoded[index]);
        // Strips the RPC and read headers. The length check below confirms that what remains is as
        // long as the record Wireshark finds.
        auto record = packets::responseRecordData(index == 0 ? rpcFixtures::im0AnswerLittleEndian
                                                             : rpcFixtures::im0AnswerBigEndian);
        ASSERT_TRUE(record);
        auto identity = ProfinetRPCService::parseInM0Record(*record);
        ASSERT_TRUE(identity);
        EXPECT_EQ(decoded[index].value("pn_io.index"), "0xaff0");
        EXPECT_EQ(decoded[index].value("pn_io.record_data_length"), std::to_string(record->size()));
        EXPECT_EQ(decoded[index].value("pn_io.subslot_nr"), "0x0001");
        EXPECT_EQ(decoded[index].value("pn_io.seq_number"), "3");
        EXPECT_EQ(decoded[index].value("dcerpc.dg_seqnum"), "3");
        // The field on the wire is 16 characters wide, here 10 characters and 6 blanks. Wireshark
        // shows the blanks, while the parser has to remove them.
        EXPECT_EQ(decoded[index].value("pn_io.im_serial_number"), "C-H5N12345      ");
        EXPECT_EQ(identity->serialNumber, "C-H5N12345");
    }
    // The refusals: Wireshark reads the same status bytes the error message shows.
    EXPECT_EQ(decoded[2].value("pn_io.error_code"), "0xde");
    EXPECT_EQ(decoded[2].value("pn_io.error_decode"), "0x80");
    // tshark prints these two codes in decimal: 176 is 0xB0 and 10 is 0x0A.
    EXPECT_EQ(decoded[2].value("pn_io.error_code1"), "176");
    EXPECT_EQ(decoded[2].value("pn_io.error_code2"), "10");
    // 0xdb marks a refused connect, where the refused read above has 0xde.
    EXPECT_EQ(decoded[3].value("pn_io.error_code"), "0xdb");
}

// These fixtures are bare records, so readAnswer wraps each in an RPC answer before tshark can
// decode it. The parsers get the bare record, and both readings are compared.
TEST(RPCTshark, RecordFixturesDecodeToWhatTheParsersRead) {
    struct Record {
        uint16_t index;
        uint16_t subslot;
        const std::vector<uint8_t>* data;
    };
    // The checks below pick records by position: 0 to 2 are port data, 3 is filter data, 5 and 6
    // are real identification data. Insert new records at the end or adjust those indices. Record
    // 4 gets only the checks common to all.
    std::vector<Record> records{
        {packets::pdPortDataRealIndex, 0x8001, &rpcFixtures::portDataNoPeer},
        {packets::pdPortDataRealIndex, 0x8001, &rpcFixtures::portDataOnePeer},
        {packets::pdPortDataRealIndex, 0x8002, &rpcFixtures::portDataTwoPeers},
        {packets::imFilterDataIndex, 0, &rpcFixtures::filterThreeBlocks},
        {packets::imFilterDataIndex, 0, &rpcFixtures::filterAccessPointOnly},
        {packets::realIdentificationDataIndex, 0, &rpcFixtures::realIdentificationV11},
        {packets::realIdentificationDataIndex, 0, &rpcFixtures::realIdentificationV10},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& record : records)
        frames.push_back(udpFrame(readAnswer(record.index, record.subslot, *record.data), false));
    auto decoded = tshark::decode(frames);
    ASSERT_EQ(decoded.size(), records.size());
    for (size_t index = 0; index < records.size(); ++index) {
        expectNoProblems(decoded[index]);
        EXPECT_EQ(decoded[index].value("pn_io.record_data_length"),
                  std::to_string(records[index].data->size()));
    }
    for (size_t index = 0; index < 3; ++index) {
        auto blocks = ProfinetRPCService::parseRecordBlocks(*records[index].data);
        ASSERT_TRUE(blocks);
        auto port = ProfinetRPCService::parsePDPortDataReal(blocks->front());
        ASSERT_TRUE(port);
        const auto& packet = decoded[index];
        EXPECT_EQ(packet.value("pn_io.number_of_peers"), std::to_string(port->peers.size()));
        EXPECT_EQ(packet.value("pn_io.own_port_id"), port->ownPortID.value_or(""));
        // Whole lists are compared, so the number and order of peers count as well. Without a peer
        // the lists are empty, and Wireshark must show none of these fields.
        std::vector<std::string> chassis, peerPorts, macs;
        for (const auto& peer : port->peers) {
            chassis.push_back(peer.peerChassisID.value_or(""));
            peerPorts.push_back(peer.peerPortID.value_or(""));
            // The parser may report no address for a peer; on the wire that has to be the all-zero
            // address.
            macs.push_back(peer.peerMACAddress.value_or("00:00:00:00:00:00"));
        }
        EXPECT_EQ(packet.values("pn_io.peer_chassis_id"), chassis);
        EXPECT_EQ(packet.values("pn_io.peer_port_id"), peerPorts);
        EXPECT_EQ(packet.values("pn_io.peer_macadd"), macs);
        // The record without a peer has no first entry to read. For the others, mauType and
        // linkState are dereferenced, so the parser must have filled them in.
        if (!port->peers.empty()) {
            EXPECT_EQ(packet.value("pn_io.mau_type"), tshark::hex16(*port->peers[0].mauType));
            // Only the low byte of the 16-bit link state is the state of the link, so the high
            // byte is masked off before comparing.
            EXPECT_EQ(packet.value("pn_io.link_state_link"),
                      tshark::hex8(static_cast<uint8_t>(*port->peers[0].linkState & 0xFF)));
        }
    }
    // Filter data: Wireshark finds the three blocks; the parser takes 0x0030's submodules.
    EXPECT_EQ(decoded[3].values("pn_io.block_type"),
              (std::vector<std::string>{"0x8009", "0x0032", "0x0031", "0x0030"}));
    auto filter = ProfinetRPCService::parseInM0FilterRecord(*records[3].data);
    ASSERT_TRUE(filter);
    // Subslot numbers also occur outside the block the parser reads: one in the read response
    // header and three in the blocks 0x0032 and 0x0031. The rest must equal the parser's count.
    EXPECT_EQ(decoded[3].values("pn_io.subslot_nr").size(), 1 + 1 + 2 + filter->size());
    for (size_t index = 5; index < 7; ++index) {
        auto entries = ProfinetRPCService::parseRealIdentificationData(*records[index].data);
        ASSERT_TRUE(entries);
        std::vector<std::string> subslots{"0x0000"}; // the read response header's
        for (const auto& entry : *entries)
            subslots.push_back(tshark::hex16(entry.subslot));
        // Wireshark lists subslots in wire order, so the parser must keep that order and drop no
        // entry, including repeated subslot numbers.
        EXPECT_EQ(decoded[index].values("pn_io.subslot_nr"), subslots);
    }
}

} // namespace
} // namespace profinet
