// The SNMP codec against Wireshark's SNMP dissector: the requests it writes must decode to the
// version, community, PDU, request-id and identifiers that were meant, with no malformed field;
// agent responses must read the same in both.
#include "codec/ProfinetSNMPCodec.hpp"

#include "ProfinetCore/codec/SNMPFixtures.hpp"
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using tshark::DecodedPacket;

// Writes network byte order, high octet first: 300 becomes 01 2C. The wide parameter accepts size
// sums directly, but only the low 16 bits are kept, so a length above 65535 would wrap.
void appendUInt16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

/// The datagram in an Ethernet frame with IPv4 (RFC 791, header checksum set) and UDP
/// (RFC 768, checksum 0: none) from 10.0.0.1:40000 to 10.0.0.2:161, or back when `response`.
std::vector<uint8_t> udpFrame(const std::vector<uint8_t>& datagram, bool response = false) {
    // Version 4 with a header of five 32-bit words, that is 20 octets without options. The fixed
    // 20 in the total length below depends on it.
    std::vector<uint8_t> ip{0x45, 0x00};
    appendUInt16(ip, uint32_t(20 + 8 + datagram.size()));
    // Identification 1, no fragmentation, TTL 64, protocol 17 (UDP), then the checksum at offsets
    // 10 and 11. Those two octets must be zero while the sum is taken.
    const std::vector<uint8_t> rest{0x00, 0x01, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00};
    ip.insert(ip.end(), rest.begin(), rest.end());
    const std::vector<uint8_t> client{10, 0, 0, 1};
    const std::vector<uint8_t> agent{10, 0, 0, 2};
    const auto& source = response ? agent : client;
    const auto& destination = response ? client : agent;
    ip.insert(ip.end(), source.begin(), source.end());
    ip.insert(ip.end(), destination.begin(), destination.end());
    // At this point the vector holds just the 20-octet header, an even size, so reading index + 1
    // stays in range. With a 40-octet datagram the total length is 0x0044, the words add up to
    // 0x9959 and the stored checksum is 66 A6.
    uint32_t sum = 0;
    for (std::size_t index = 0; index < ip.size(); index += 2) {
        sum += uint32_t(ip[index] << 8 | ip[index + 1]);
    }
    // Carries above 16 bits are added back in. The second step takes up a carry that the first may
    // produce; whatever is left above bit 15 is dropped by the casts.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    ip[10] = uint8_t(~sum >> 8);
    ip[11] = uint8_t(~sum);

    const std::vector<uint8_t> clientMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const std::vector<uint8_t> agentMAC{0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    // Built by appending into a reserved buffer: GCC 12 reports a false out-of-bounds copy at
    // -O2 when a 14-byte initializer list is grown by insert.
    std::vector<uint8_t> frame;
    frame.reserve(14 + ip.size() + 8 + datagram.size());
    // Swapped together with the IP addresses and ports, so that a response is consistent on all
    // three layers.
    const auto& destinationMAC = response ? clientMAC : agentMAC;
    const auto& sourceMAC = response ? agentMAC : clientMAC;
    frame.insert(frame.end(), destinationMAC.begin(), destinationMAC.end());
    frame.insert(frame.end(), sourceMAC.begin(), sourceMAC.end());
    appendUInt16(frame, 0x0800);
    frame.insert(frame.end(), ip.begin(), ip.end());
    // Port 161 on one side is what makes Wireshark hand the payload to its SNMP dissector.
    appendUInt16(frame, response ? 161 : 40000);
    appendUInt16(frame, response ? 40000 : 161);
    // The UDP length counts its own 8-octet header as well as the payload.
    appendUInt16(frame, uint32_t(8 + datagram.size()));
    appendUInt16(frame, 0);
    frame.insert(frame.end(), datagram.begin(), datagram.end());
    return frame;
}

// One case: the arguments for encodeRequest next to the texts tshark should print for them.
// pduField and names are written by hand, not derived, so they must be changed along with pduTag
// and identifiers.
struct Request {
    std::string name;
    uint32_t requestID;
    std::string community;
    uint8_t pduTag;
    std::vector<std::vector<uint32_t>> identifiers;
    std::string pduField; // snmp.data: 0 get-request, 1 get-next-request
    std::vector<std::string> names;
};

// Encodes all cases first and decodes them in one tshark run, then pairs packets with requests by
// index.
TEST(TsharkSNMP, RequestsDecodeAsMeant) {
    // The values sit at encoding boundaries. Index 4294967295 takes five base-128 octets, and a
    // 300-octet community needs the length form 82 01 2C. Request-id 2147483659 is 0x8000000B,
    // which needs a leading zero octet to stay positive and is expected back as -2147483637.
    const std::vector<Request> requests = {
        {"GET of the system group", 0x12345678, "kestra", 0xA0,
         {{1, 3, 6, 1, 2, 1, 1, 1, 0}, {1, 3, 6, 1, 2, 1, 1, 2, 0}, {1, 3, 6, 1, 2, 1, 1, 5, 0}},
         "0",
         {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.5.0"}},
        {"GETNEXT of ifPhysAddress", 300, "kestra", 0xA1, {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6}}, "1",
         {"1.3.6.1.2.1.2.2.1.6"}},
        {"GETNEXT after a large index", 1, "kestra", 0xA1,
         {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 4294967295U}}, "1",
         {"1.3.6.1.2.1.2.2.1.6.4294967295"}},
        {"request-id 0 and an empty community", 0, "", 0xA0, {{1, 3, 6, 1, 2, 1, 1, 5, 0}}, "0",
         {"1.3.6.1.2.1.1.5.0"}},
        {"largest signed request-id", 2147483647, "kestra", 0xA0, {{1, 3, 6, 1, 2, 1, 1, 5, 0}},
         "0", {"1.3.6.1.2.1.1.5.0"}},
        {"request-id beyond the signed range", 2147483659U, "kestra", 0xA1,
         {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6}}, "1", {"1.3.6.1.2.1.2.2.1.6"}},
        {"long community: two-octet lengths", 7, std::string(300, 'c'), 0xA0,
         {{1, 3, 6, 1, 2, 1, 1, 1, 0}}, "0", {"1.3.6.1.2.1.1.1.0"}},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& request : requests) {
        frames.push_back(udpFrame(ProfinetSNMPCodec::encodeRequest(
            request.requestID, request.community, request.pduTag, request.identifiers)));
    }
    const auto packets = tshark::decode(frames);
    // Must stop the test here, because decode returns an empty list on failure and the loop
    // indexes packets.
    ASSERT_EQ(packets.size(), requests.size());
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const auto& request = requests[index];
        const DecodedPacket& packet = packets[index];
        SCOPED_TRACE(request.name);
        EXPECT_EQ(packet.value("snmp.version"), "1"); // v2c
        EXPECT_EQ(packet.value("snmp.community"), request.community);
        EXPECT_EQ(packet.value("snmp.data"), request.pduField);
        // RFC 3416 types request-id as Integer32; Wireshark shows a five-octet id beyond it in
        // 32 bits, as a peer reading Integer32 would.
        EXPECT_EQ(packet.value("snmp.request_id"), std::to_string(int32_t(request.requestID)));
        EXPECT_EQ(packet.value("snmp.error_status"), "0");
        EXPECT_EQ(packet.value("snmp.error_index"), "0");
        // Read with values, since the field occurs once per identifier; the comparison also covers
        // their order.
        EXPECT_EQ(packet.values("snmp.name"), request.names);
        EXPECT_EQ(packet.values("snmp.value.null").size(), request.names.size());
        EXPECT_EQ(packet.problems(), std::vector<std::string>{});
    }
}

// Here the expected names come from decodeResponse itself, so the codec and Wireshark are checked
// against each other on the same octets.
TEST(TsharkSNMP, AgentResponsesReadAlike) {
    const std::vector<std::vector<uint8_t>> datagrams{fixtures::snmpSystemGroupResponse,
                                                      fixtures::snmpInterfaceMACResponse,
                                                      fixtures::snmpExceptionsResponse};
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& datagram : datagrams) {
        frames.push_back(udpFrame(datagram, true));
    }
    const auto packets = tshark::decode(frames);
    ASSERT_EQ(packets.size(), datagrams.size());
    for (std::size_t index = 0; index < datagrams.size(); ++index) {
        const auto values = ProfinetSNMPCodec::decodeResponse(datagrams[index]);
        // The result is dereferenced next, so a failed decode has to end the test.
        ASSERT_TRUE(values);
        std::vector<std::string> names;
        for (const auto& value : *values) {
            names.push_back(ProfinetSNMPCodec::dottedText(value.oid));
        }
        EXPECT_EQ(packets[index].value("snmp.data"), "2") << index; // get-response
        EXPECT_EQ(packets[index].values("snmp.name"), names) << index;
        EXPECT_EQ(packets[index].problems(), std::vector<std::string>{}) << index;
    }
    // The indexes follow the order of datagrams above. As value yields nothing for a repeated
    // field, these lines also require exactly one such value in the packet.
    EXPECT_EQ(packets[0].value("snmp.value.oid"), "1.3.6.1.4.1.4329.6.1.2");
    EXPECT_EQ(packets[1].value("snmp.value.octets"), "00:1b:1b:12:34:56");
}

} // namespace
} // namespace profinet
