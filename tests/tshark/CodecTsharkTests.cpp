// The frame codec against an independent peer: frames the builders write must decode in
// Wireshark to exactly the fields that were meant, without warnings; frames devices write must
// parse to what Wireshark reads in them.
#include "codec/ProfinetDCPParser.hpp"

#include "ProfinetCore/codec/Fixtures.hpp"
#include "text/L10n.hpp"
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace parser = ProfinetDCPParser;
using tshark::DecodedPacket;
using Fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The addresses are in lower case with colons, the form in which the decoded fields show them, so
// one constant serves both as a builder's argument and as the expected value.
const std::string adapter = "02:00:00:00:00:01";
const std::string device = "00:1b:1b:12:34:56";
const std::string broadcast = "ff:ff:ff:ff:ff:ff";
const std::string identifyMulticast = "01:0e:cf:00:00:00";

// Makes a missing parsed value fail the comparison even when Wireshark has none either. Two empty
// optionals would compare equal and hide a field that neither side found; the text "(absent)"
// equals neither an empty optional nor a real value.
std::string orAbsent(std::optional<std::string> value) {
    return value.value_or("(absent)");
}

// Checks the listed fields and ignores others in the packet. The lists are compared whole and in
// order, so a field that occurs several times needs every occurrence, and an empty list demands
// that the field is absent.
void expectFields(const DecodedPacket& packet, const Fields& expected) {
    for (const auto& [field, values] : expected) {
        EXPECT_EQ(packet.values(field), values) << field;
    }
}

// Compares with an empty list instead of asking whether the list is empty, so that a failure
// prints the problems Wireshark reported.
void expectNoProblems(const DecodedPacket& packet) {
    EXPECT_EQ(packet.problems(), std::vector<std::string>{});
}

// --- frames the builders write -----------------------------------------------------------------

struct BuiltFrame {
    std::string name;
    // Empty when a builder returned no frame; the test stops at such a case and names it before
    // anything is decoded.
    std::optional<std::vector<uint8_t>> frame;
    Fields fields;
};

// The Ethernet part of the expectations, with the adapter as sender. The default length of 60 is
// the smallest Ethernet frame without its four-byte checksum, and holds with or without a tag. The
// Get for nine pairs exceeds it: 14 bytes of Ethernet header, 2 of frame ID, 10 of DCP header and
// 36 of data make 62.
Fields ethernet(const std::string& destination, std::optional<uint16_t> vlanID,
                std::size_t length = 60) {
    Fields fields{{"eth.dst", {destination}},
                  {"eth.src", {adapter}},
                  {"frame.len", {std::to_string(length)}}};
    // Tests whether a tag was asked for, not whether its number is nonzero: VLAN 0 is a priority
    // tag and must be in the frame. With a tag, eth.type shows the tag's own type 0x8100 and the
    // PROFINET type 0x8892 moves behind it into vlan.etype.
    if (vlanID) {
        fields.push_back({"eth.type", {"0x8100"}});
        fields.push_back({"vlan.id", {std::to_string(*vlanID)}});
        fields.push_back({"vlan.priority", {"6"}});
        fields.push_back({"vlan.dei", {"0"}});
        fields.push_back({"vlan.etype", {"0x8892"}});
    } else {
        fields.push_back({"eth.type", {"0x8892"}});
        // The empty list requires that an untagged frame shows no VLAN ID at all.
        fields.push_back({"vlan.id", {}});
    }
    return fields;
}

// Lets a case be written as its Ethernet part plus its DCP part. It appends and does not merge, so
// a field given on both sides is checked against both lists and the right one does not replace the
// left.
Fields operator+(Fields left, const Fields& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The fields of a request to all stations. Frame ID 65278 is 0xfefe in decimal, as tshark prints
// it, while the transaction ID is printed in hexadecimal. The data length of 4 is one empty block:
// option, suboption and a two-byte block length of 0.
Fields identifyAll(uint32_t xid) {
    return {{"pn_rt.frame_id", {"65278"}},    {"pn_dcp.service_id", {"5"}},
            {"pn_dcp.service_type", {"0"}},   {"pn_dcp.xid", {tshark::hex32(xid)}},
            {"pn_dcp.response_delay", {"0"}}, {"pn_dcp.data_length", {"4"}},
            {"pn_dcp.option", {"255"}},       {"pn_dcp.suboption_all", {"255"}},
            {"pn_dcp.block_length", {"0"}}};
}

// The part that the Set requests share; frame ID 65277 is 0xfefd. The data length counts the
// four-byte block header, the block and a pad byte after an odd block. The name "PLC-1" gives a
// block length of 2 for the qualifier plus 5, so 7, and the data length is 4 + 7 + 1 = 12. The
// name "plc-10" gives 8 and needs no pad, so its data length is 12 too.
Fields setRequest(uint32_t xid, int dataLength) {
    return {{"pn_rt.frame_id", {"65277"}},
            {"pn_dcp.service_id", {"4"}},
            {"pn_dcp.service_type", {"0"}},
            {"pn_dcp.xid", {tshark::hex32(xid)}},
            {"pn_dcp.data_length", {std::to_string(dataLength)}}};
}

// Pairs each frame with the fields it must decode to. A case may list fewer fields than its frame
// has when another case already covers them, as the second Get and the second Set-IP do. The
// transaction IDs differ from case to case, so a decode matched to the wrong case shows up.
std::vector<BuiltFrame> builtFrames() {
    // Each pair takes four bytes in the request, so these nine give the data length of 36 expected
    // below.
    const std::vector<parser::OptionPair> ninePairs{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2},
                                                    {2, 3}, {2, 4}, {2, 6}, {2, 7}};
    // A Set-IP block holds a two-byte qualifier and three addresses of four bytes, so its length
    // is 14, and with the four-byte block header the data length is 18. The qualifier is 1 for a
    // permanent setting and 0 for a temporary one. Names are expected in lower case, so "PLC-1"
    // must arrive as "plc-1".
    return {
        {"Identify-All to broadcast, untagged",
         parser::identifyAllFrame(adapter, broadcast, {}, 0x01020304),
         ethernet(broadcast, {}) + identifyAll(0x01020304)},
        {"Identify-All to broadcast, VLAN 100",
         parser::identifyAllFrame(adapter, broadcast, 100, 0x01020305),
         ethernet(broadcast, 100) + identifyAll(0x01020305)},
        {"Identify-All to the DCP multicast address, untagged",
         parser::identifyAllFrame(adapter, identifyMulticast, {}, 0xfffffffe),
         ethernet(identifyMulticast, {}) + identifyAll(0xfffffffe)},
        {"Identify-All to the DCP multicast address, VLAN 4095",
         parser::identifyAllFrame(adapter, identifyMulticast, 4095, 1),
         ethernet(identifyMulticast, 4095) + identifyAll(1)},
        {"Identify-All to one device, priority-tagged",
         parser::identifyAllFrame(adapter, device, 0, 2), ethernet(device, 0) + identifyAll(2)},
        // Wireshark reads each four-byte pair as the pair and an option 0/suboption 0 after
        // it, as device stacks do.
        {"Get for nine pairs", parser::getFrame(adapter, device, {}, 0x11, ninePairs),
         ethernet(device, {}, 62) +
             Fields{{"pn_rt.frame_id", {"65277"}},
                    {"pn_dcp.service_id", {"3"}},
                    {"pn_dcp.service_type", {"0"}},
                    {"pn_dcp.xid", {"0x00000011"}},
                    {"pn_dcp.data_length", {"36"}},
                    {"pn_dcp.option",
                     {"1", "0", "1", "0", "1", "0", "2", "0", "2", "0", "2", "0", "2", "0", "2",
                      "0", "2", "0"}},
                    {"pn_dcp.suboption_ip", {"1", "2", "3"}},
                    {"pn_dcp.suboption_device", {"1", "2", "3", "4", "6", "7"}}}},
        {"Get for one pair, VLAN 7", parser::getFrame(adapter, device, 7, 0x12, {{2, 2}}),
         ethernet(device, 7) + Fields{{"pn_dcp.service_id", {"3"}},
                                      {"pn_dcp.data_length", {"4"}},
                                      {"pn_dcp.option", {"2", "0"}},
                                      {"pn_dcp.suboption_device", {"2"}}}},
        {"Set-IP stored permanently",
         parser::setIPAddressFrame(adapter, device, {}, 0x21, "192.168.0.10", "255.255.255.0",
                                   "192.168.0.1", true),
         ethernet(device, {}) + setRequest(0x21, 18) +
             Fields{{"pn_dcp.option", {"1"}},
                    {"pn_dcp.suboption_ip", {"2"}},
                    {"pn_dcp.block_length", {"14"}},
                    {"pn_dcp.block_qualifier", {"1"}},
                    {"pn_dcp.suboption_ip_ip", {"192.168.0.10"}},
                    {"pn_dcp.suboption_ip_subnetmask", {"255.255.255.0"}},
                    {"pn_dcp.suboption_ip_standard_gateway", {"192.168.0.1"}}}},
        {"Set-IP temporary without gateway",
         parser::setIPAddressFrame(adapter, device, {}, 0x22, "10.0.0.20", "255.0.0.0", "0.0.0.0",
                                   false),
         ethernet(device, {}) + setRequest(0x22, 18) +
             Fields{{"pn_dcp.block_qualifier", {"0"}},
                    {"pn_dcp.suboption_ip_ip", {"10.0.0.20"}},
                    {"pn_dcp.suboption_ip_subnetmask", {"255.0.0.0"}},
                    {"pn_dcp.suboption_ip_standard_gateway", {"0.0.0.0"}}}},
        {"Set-Name of odd length", parser::setNameFrame(adapter, device, {}, 0x31, "PLC-1", true),
         ethernet(device, {}) + setRequest(0x31, 12) +
             Fields{{"pn_dcp.option", {"2"}},
                    {"pn_dcp.suboption_device", {"2"}},
                    {"pn_dcp.block_length", {"7"}},
                    {"pn_dcp.block_qualifier", {"1"}},
                    {"pn_dcp.suboption_device_nameofstation", {"plc-1"}}}},
        {"Set-Name of even length, VLAN 10",
         parser::setNameFrame(adapter, device, 10, 0x32, "line-1.plc-10", false),
         ethernet(device, 10) + setRequest(0x32, 20) +
             Fields{{"pn_dcp.block_length", {"15"}},
                    {"pn_dcp.block_qualifier", {"0"}},
                    {"pn_dcp.suboption_device_nameofstation", {"line-1.plc-10"}}}},
        {"Set-Name of even label length",
         parser::setNameFrame(adapter, device, {}, 0x33, "plc-10", false),
         ethernet(device, {}) + setRequest(0x33, 12) +
             Fields{{"pn_dcp.block_length", {"8"}},
                    {"pn_dcp.suboption_device_nameofstation", {"plc-10"}}}},
        {"Signal", parser::signalFrame(adapter, device, {}, 0x41),
         ethernet(device, {}) + setRequest(0x41, 8) +
             Fields{{"pn_dcp.option", {"5"}},
                    {"pn_dcp.suboption_control", {"3"}},
                    {"pn_dcp.block_length", {"4"}},
                    {"pn_dcp.block_qualifier", {"0"}},
                    {"pn_dcp.suboption_control_signal_value", {"0x0100"}}}},
        {"ARP request", fixtures::arpRequest,
         Fields{{"eth.type", {"0x0806"}},
                {"arp.hw.type", {"1"}},
                {"arp.proto.type", {"0x0800"}},
                {"arp.opcode", {"1"}},
                {"arp.src.hw_mac", {adapter}},
                {"arp.src.proto_ipv4", {"192.168.0.1"}},
                {"arp.dst.hw_mac", {"00:00:00:00:00:00"}},
                {"arp.dst.proto_ipv4", {"192.168.0.10"}}}},
    };
}

// Builds every case first and decodes all frames in one call. The packets have no link back to
// their cases except their position, so the frames are pushed in the order of the cases.
TEST(TsharkBuiltFrames, DecodeToTheFieldsThatWereMeant) {
    const auto cases = builtFrames();
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& testCase : cases) {
        ASSERT_TRUE(testCase.frame.has_value()) << testCase.name;
        frames.push_back(*testCase.frame);
    }
    const auto packets = tshark::decode(frames);
    // Must stop the test: with fewer packets than cases, the loop below would read past the end of
    // the list.
    ASSERT_EQ(packets.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Adds the case's name to each failure, since the checks themselves report only the field.
        SCOPED_TRACE(cases[index].name);
        expectFields(packets[index], cases[index].fields);
        expectNoProblems(packets[index]);
    }
}

// --- frames devices write ----------------------------------------------------------------------

/// Decodes the frames once for all tests of this suite.
class TsharkDeviceFrames : public testing::Test {
protected:
    // Runs once before the first test of the suite, so tshark does not have to decode the frames
    // again for every test.
    static void SetUpTestSuite() {
        // The table is set to an empty one before the parser runs, since a test below compares one
        // of its messages with the English text.
        L10n::useTable({});
        packets = new std::vector<DecodedPacket>(tshark::decode(frames()));
    }
    static void TearDownTestSuite() {
        // Clears the pointer after the delete, so that no later use can reach the released packets
        // through it.
        delete packets;
        packets = nullptr;
    }

    // Builds the list anew on each call. The set-up decodes one copy and the lookup searches
    // another, so the frames and their order must be the same each time, or a frame would be
    // paired with another frame's packet.
    static std::vector<std::vector<uint8_t>> frames() {
        auto all = fixtures::allFrames();
        // These responses are not among the shared fixtures. The test of the block errors builds
        // them again with the same arguments and finds them by their bytes, so a value added there
        // must be added here as well.
        for (const uint8_t blockError : std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0x2a}) {
            all.push_back(fixtures::setResponse(0x50, 2, 2, blockError));
        }
        return all;
    }

    /// tshark's decode of a fixture frame.
    static const DecodedPacket& decoded(const std::vector<uint8_t>& frame) {
        // Finds the frame by its content, so a test may pass a fixture or an equal copy. The index
        // of the first match is also the index of its packet. The returned reference points into
        // the shared list and stays valid until the suite is torn down.
        const auto all = frames();
        for (std::size_t index = 0; index < all.size(); ++index) {
            if (all[index] == frame) {
                return packets->at(index);
            }
        }
        // Reached when a test uses a frame that was never decoded; the exception fails that test
        // instead of letting it compare with an unrelated packet.
        throw std::out_of_range("frame is not among the fixtures");
    }

    // Guards the pairing by index before every test: one packet too few or too many would shift
    // the ones after it. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(packets->size(), frames().size()); }

    static std::vector<DecodedPacket>* packets;
};

std::vector<DecodedPacket>* TsharkDeviceFrames::packets = nullptr;

TEST_F(TsharkDeviceFrames, ResponseHeadersAgree) {
    // Goes through all frames, LLDP and ARP included, so the parser must also refuse what is not
    // DCP.
    for (const auto& frame : frames()) {
        const auto header = parser::responseHeader(frame);
        const auto& packet = decoded(frame);
        // Wireshark decides which frames are DCP: where it shows no service ID, the parser must
        // return no header, and everywhere else it must return one.
        if (!packet.has("pn_dcp.service_id")) {
            EXPECT_FALSE(header.has_value());
            continue;
        }
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(packet.value("eth.src"), header->sourceMAC);
        EXPECT_EQ(packet.value("pn_rt.frame_id"), std::to_string(header->frameID));
        EXPECT_EQ(packet.value("pn_dcp.service_id"), std::to_string(header->serviceID));
        EXPECT_EQ(packet.value("pn_dcp.service_type"), std::to_string(header->serviceType));
        EXPECT_EQ(packet.value("pn_dcp.xid"), tshark::hex32(header->xid));
        // Both sides are empty for an untagged frame, while a priority tag gives "0" on both; a
        // parser that took VLAN 0 for no tag would fail here.
        EXPECT_EQ(packet.value("vlan.id"),
                  header->vlanID ? std::optional(std::to_string(*header->vlanID)) : std::nullopt);
    }
}

TEST_F(TsharkDeviceFrames, IdentifyResponseWithOddLengthBlocks) {
    const auto& packet = decoded(fixtures::identifyResponseOddBlocks);
    expectNoProblems(packet);
    const auto parsed =
        parser::parseIdentifyResponseFrame(fixtures::identifyResponseOddBlocks, "eth1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(packet.value("eth.src"), parsed->macAddress);
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_nameofstation"), orAbsent(parsed->deviceName));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_devicevendorvalue"),
              orAbsent(parsed->deviceType));
    EXPECT_EQ(packet.value("pn_dcp.suboption_vendor_id"), tshark::hex16(*parsed->vendorID));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_id"), tshark::hex16(*parsed->deviceID));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_role"), tshark::hex8(*parsed->deviceRole));
    // Wireshark shows the device instance as two separate bytes under one field name, the high
    // byte first, so the parser's 16-bit number is split the same way: 0x0102 would become 0x01
    // and 0x02.
    EXPECT_EQ(packet.values("pn_dcp.suboption_device_instance"),
              (std::vector<std::string>{tshark::hex8(uint8_t(*parsed->deviceInstance >> 8)),
                                        tshark::hex8(uint8_t(*parsed->deviceInstance & 0xff))}));
    EXPECT_EQ(packet.value("pn_dcp.suboption_ip_ip"), orAbsent(parsed->ipAddress));
    EXPECT_EQ(packet.value("pn_dcp.suboption_ip_subnetmask"), orAbsent(parsed->subnetMask));
    EXPECT_EQ(packet.value("pn_dcp.suboption_ip_standard_gateway"), orAbsent(parsed->gateway));
    // Wireshark steps over each pad byte just as the parser does.
    EXPECT_EQ(packet.values("pn.padding").size(), 2U);
}

TEST_F(TsharkDeviceFrames, PriorityTaggedIdentifyResponse) {
    const auto& frame = fixtures::identifyResponsePriorityTagged;
    const auto& packet = decoded(frame);
    expectNoProblems(packet);
    const auto parsed = parser::parseIdentifyResponseFrame(frame, "eth1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(packet.value("vlan.id"), "0");
    // The tag's VLAN ID 0 has to be kept as 0 and not dropped as if the frame were untagged.
    EXPECT_EQ(parsed->vlanID, 0);
    EXPECT_EQ(packet.value("pn_dcp.suboption_ip_mac_address"), parsed->macAddress);
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_nameofstation"), orAbsent(parsed->deviceName));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_aliasname"), orAbsent(parsed->aliasName));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_devicevendorvalue"),
              orAbsent(parsed->deviceType));
    // The IDs are compared with Wireshark's OEM fields here, unlike in the response with
    // odd-length blocks, where they are compared with the ordinary vendor and device ID.
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_oem_ven_id"), tshark::hex16(*parsed->vendorID));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_oem_dev_id"), tshark::hex16(*parsed->deviceID));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_role"), tshark::hex8(*parsed->deviceRole));
    EXPECT_EQ(packet.value("pn_dcp.reserved8"), "128");
    // Wireshark labels the DNS servers of a full IP suite as more addresses; the first group
    // of three is address, mask and gateway.
    ASSERT_GE(packet.values("pn_dcp.suboption_ip_ip").size(), 2U);
    EXPECT_EQ(packet.values("pn_dcp.suboption_ip_ip")[0], orAbsent(parsed->ipAddress));
    // The second address in Wireshark's list is the first DNS server, which the parser keeps apart
    // from the station's own address.
    EXPECT_EQ(packet.values("pn_dcp.suboption_ip_ip")[1], parsed->dnsServers.at(0));
    EXPECT_EQ(packet.values("pn_dcp.suboption_ip_subnetmask")[0], orAbsent(parsed->subnetMask));
    EXPECT_EQ(packet.values("pn_dcp.suboption_ip_standard_gateway")[0], "0.0.0.0");
    EXPECT_FALSE(parsed->gateway.has_value());
}

TEST_F(TsharkDeviceFrames, TruncatedIdentifyResponse) {
    const auto& frame = fixtures::identifyResponseTruncated;
    const auto& packet = decoded(frame);
    EXPECT_FALSE(packet.problems().empty()); // Wireshark calls it malformed too
    const auto parsed = parser::parseIdentifyResponseFrame(frame, "eth1");
    // A response that is cut off still yields a station, with the name that could be read from it.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_nameofstation"), orAbsent(parsed->deviceName));
    // The cut-off device ID block gives Wireshark the vendor alone and the parser nothing.
    EXPECT_FALSE(packet.has("pn_dcp.suboption_device_id"));
    EXPECT_FALSE(parsed->vendorID.has_value());
}

TEST_F(TsharkDeviceFrames, GetResponseWithErrorBlocks) {
    const auto& frame = fixtures::getResponseWithErrorBlocks;
    const auto& packet = decoded(frame);
    expectNoProblems(packet);
    // Two error blocks give each field two values, one for each block in the order of the frame.
    EXPECT_EQ(packet.values("pn_dcp.suboption_control_option"),
              (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(packet.values("pn_dcp.block_error"), (std::vector<std::string>{"1", "1"}));
    const auto parsed = parser::parseGetResponseFrame(frame, 1, device, "eth1");
    ASSERT_TRUE(parsed);
    // The refused blocks must not cost the rest of the answer: the address and the name are still
    // read from the same frame.
    EXPECT_EQ(packet.value("pn_dcp.suboption_ip_ip"), orAbsent(parsed->device.ipAddress));
    EXPECT_EQ(packet.value("pn_dcp.suboption_device_nameofstation"),
              orAbsent(parsed->device.deviceName));
}

TEST_F(TsharkDeviceFrames, SetResponsesWithEachBlockError) {
    for (const uint8_t blockError : std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0x2a}) {
        SCOPED_TRACE(int(blockError));
        const auto frame = fixtures::setResponse(0x50, 2, 2, blockError);
        const auto& packet = decoded(frame);
        expectNoProblems(packet);
        // The 34 bytes are 14 of Ethernet header, 2 of frame ID, 10 of DCP header and 8 of data.
        // The frame is not filled up to 60 bytes as the built ones are, and the parser has to
        // accept it at this length.
        EXPECT_EQ(packet.value("frame.len"), "34");
        EXPECT_EQ(packet.value("pn_dcp.suboption_control_option"), "2");
        const auto parsed = parser::parseSetNameResponseFrame(frame, 0x50, device);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(packet.value("pn_dcp.block_error"), std::to_string(*parsed->blockError));
        // Every error code gives a parsed response, even 0x2a, which lies outside the run from 0
        // to 6; only code 0 counts as success.
        EXPECT_EQ(parsed->success, blockError == 0);
    }
    // Here the device refuses the service as a whole, which shows in the service type of the
    // header and not in a block error. The parser must turn that into a message of its own.
    const auto& unsupported = decoded(fixtures::setResponseUnsupported);
    expectNoProblems(unsupported);
    EXPECT_EQ(unsupported.value("pn_dcp.service_type"), "5");
    EXPECT_EQ(parser::parseSetIPResponseFrame(fixtures::setResponseUnsupported, 3, device)->message,
              "DCP request not supported");
}

TEST_F(TsharkDeviceFrames, LLDPFromAPROFINETDevice) {
    const auto& frame = fixtures::lldpProfinetDevice;
    const auto& packet = decoded(frame);
    expectNoProblems(packet);
    const auto parsed = parser::parseLLDPFrame(frame, "eth1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(packet.value("eth.src"), parsed->macAddress);
    EXPECT_EQ(packet.value("lldp.chassis.subtype"), "7");
    // With chassis subtype 7 the ID is free text, which Wireshark shows as bytes, so the parser's
    // text is converted to that form before the two are compared.
    EXPECT_EQ(packet.value("lldp.chassis.id"), tshark::byteField(orAbsent(parsed->lldpChassisID)));
    EXPECT_EQ(packet.value("lldp.port.id"), orAbsent(parsed->lldpPortID));
    EXPECT_EQ(packet.value("lldp.time_to_live"), std::to_string(*parsed->lldpTTL));
    EXPECT_EQ(packet.value("lldp.tlv.system.desc"), orAbsent(parsed->lldpSystemDescription));
    EXPECT_EQ(packet.value("lldp.mgn.addr.ip4"), orAbsent(parsed->lldpManagementAddress));
    EXPECT_EQ(packet.value("lldp.profinet.cm_mac_add"), device);
    // The frame carries no system name, which is why the device name checked next has to come from
    // elsewhere.
    EXPECT_FALSE(packet.has("lldp.tlv.system.name"));
    EXPECT_EQ(parsed->deviceName, "plc-1"); // from the port ID
}

TEST_F(TsharkDeviceFrames, TaggedLLDPWithAMACChassisID) {
    const auto& frame = fixtures::lldpTaggedMACChassis;
    const auto& packet = decoded(frame);
    expectNoProblems(packet);
    const auto parsed = parser::parseLLDPFrame(frame, "eth1");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(packet.value("vlan.id"), std::to_string(*parsed->vlanID));
    // Wireshark reads the chassis ID as a MAC address, and so does the parser.
    EXPECT_EQ(packet.value("lldp.chassis.subtype"), "4");
    EXPECT_EQ(packet.value("lldp.chassis.id.mac"), "00:1b:1b:12:34:58");
    EXPECT_EQ(parsed->lldpChassisID, "00:1b:1b:12:34:58");
    EXPECT_EQ(packet.value("lldp.port.id"), orAbsent(parsed->lldpPortID));
    EXPECT_EQ(packet.value("lldp.tlv.system.name"), orAbsent(parsed->lldpSystemName));
    EXPECT_EQ(packet.value("lldp.tlv.system.desc"), orAbsent(parsed->lldpSystemDescription));
    EXPECT_EQ(packet.value("lldp.time_to_live"), std::to_string(*parsed->lldpTTL));
    // The management address is compared with the station's IP address here, so the parser must
    // take it over as such and not only keep it as an LLDP detail.
    EXPECT_EQ(packet.value("lldp.mgn.addr.ip4"), orAbsent(parsed->ipAddress));
}

TEST_F(TsharkDeviceFrames, LLDPAddressIdentifiersReadAsWiresharkShowsThem) {
    // Names the Wireshark fields to read for one frame. Wireshark files an identifier under a
    // different field for each kind of address, while the parser puts them all into the same two
    // members.
    struct Case {
        const std::vector<uint8_t>* frame;
        const char* chassisField;
        const char* portField;
        /// Wireshark shows an address of another family as plain hex ("001b1b..."); its JSON
        /// form writes the same bytes with colons.
        bool chassisIsBytes = false;
    };
    const std::vector<Case> cases{
        {&fixtures::lldpSwitchMACIdentifiers, "lldp.chassis.id.mac", "lldp.port.id.mac"},
        {&fixtures::lldpNetworkAddressIdentifiers, "lldp.chassis.id.ip4", "lldp.port.id.ip6"},
        {&fixtures::lldpOtherFamilyIdentifier, "lldp.chassis.id", "lldp.port.id", true},
    };
    // Takes its text by value because it edits it: "00:1b:1b" becomes "001b1b", the form the
    // parser gives for an address of another family.
    const auto withoutColons = [](std::string text) {
        std::erase(text, ':');
        return text;
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.chassisField);
        const auto& packet = decoded(*testCase.frame);
        expectNoProblems(packet);
        const auto parsed = parser::parseLLDPFrame(*testCase.frame, "eth1");
        ASSERT_TRUE(parsed);
        const auto chassis = packet.value(testCase.chassisField);
        // Must stop the test before the value is dereferenced below; a wrong field name in the
        // table would otherwise read an empty optional.
        ASSERT_TRUE(chassis);
        EXPECT_EQ(testCase.chassisIsBytes ? withoutColons(*chassis) : *chassis,
                  orAbsent(parsed->lldpChassisID));
        EXPECT_EQ(packet.value(testCase.portField), orAbsent(parsed->lldpPortID));
        // Wireshark lists every management address; the IPv4 one is the station's.
        EXPECT_EQ(packet.values("lldp.mgn.addr.ip4").size() == 1
                      ? std::optional(packet.values("lldp.mgn.addr.ip4").front())
                      : std::nullopt,
                  parsed->lldpManagementAddress);
    }
}

TEST_F(TsharkDeviceFrames, MalformedLLDP) {
    // Wireshark insists on the mandatory TLV order; the parser only asks for a name.
    EXPECT_FALSE(decoded(fixtures::lldpOnlyTTL).problems().empty());
    // A lifetime alone names no station, so the parser returns nothing for this frame.
    EXPECT_FALSE(parser::parseLLDPFrame(fixtures::lldpOnlyTTL, "eth1").has_value());
    const auto& truncated = decoded(fixtures::lldpTruncatedTLV);
    EXPECT_FALSE(truncated.problems().empty());
    const auto parsed = parser::parseLLDPFrame(fixtures::lldpTruncatedTLV, "eth1");
    // A TLV that is cut short does not discard the frame: the chassis ID is still read and must
    // agree with Wireshark, while the system name stays empty.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(truncated.value("lldp.chassis.id"),
              tshark::byteField(orAbsent(parsed->lldpChassisID)));
    EXPECT_FALSE(parsed->lldpSystemName.has_value());
}

TEST_F(TsharkDeviceFrames, ARPPackets) {
    for (const auto* frame : {&fixtures::arpRequest, &fixtures::arpReply, &fixtures::arpProbe,
                              &fixtures::arpTaggedGratuitous, &fixtures::arpHardwareType6}) {
        const auto& packet = decoded(*frame);
        expectNoProblems(packet);
        const auto devices = parser::parseARPFrame(*frame, "eth1");
        if (packet.value("arp.hw.type") != "1" || packet.has("arp.isprobe")) {
            EXPECT_TRUE(devices.empty());
            continue;
        }
        ASSERT_FALSE(devices.empty());
        // The sender comes first in the parser's list, so it is compared with the source fields.
        EXPECT_EQ(packet.value("arp.src.hw_mac"), devices[0].macAddress);
        EXPECT_EQ(packet.value("arp.src.proto_ipv4"), devices[0].ipAddress);
        EXPECT_EQ(packet.value("vlan.id"), devices[0].vlanID
                                               ? std::optional(std::to_string(*devices[0].vlanID))
                                               : std::nullopt);
        // A second device is the packet's target, as in a reply that names both ends.
        if (devices.size() == 2) {
            EXPECT_EQ(packet.value("arp.dst.hw_mac"), devices[1].macAddress);
            EXPECT_EQ(packet.value("arp.dst.proto_ipv4"), devices[1].ipAddress);
        } else {
            // With one device only, the target must have been unknown: a request asks for the MAC
            // address and leaves it all zero. A target with a real address that the parser left
            // out would fail here.
            EXPECT_EQ(packet.value("arp.dst.hw_mac"), "00:00:00:00:00:00");
        }
    }
}

} // namespace
} // namespace profinet
