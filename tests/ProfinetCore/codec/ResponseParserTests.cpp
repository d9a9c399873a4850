/*
 * Feeds captured and handmade frames to the DCP response parser and compares the decoded results.
 * The tests climb layer by layer: Ethernet envelope, response header, single blocks, then complete
 * Identify, Get and Set or Signal answers. Many negative cases copy a good frame and change one
 * byte, so that a single rule explains the refusal. Tests that compare message texts first install
 * an empty `L10n` table, because the parser puts the text into its result.
 */
#include "codec/ProfinetDCPParser.hpp"

#include "ProfinetCore/codec/Fixtures.hpp"
#include "text/L10n.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace profinet {
namespace {

namespace parser = ProfinetDCPParser;
using fixtures::hex;

// The device as it stands before any block is applied: sender MAC, interface and discovery source.
// Tests add just the fields that the blocks should fill.
ProfinetDCPDevice dcpDevice(std::string mac) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    // Has to match the interface name the tests pass to the parsers, or the comparisons fail.
    device.interfaceName = "eth1";
    device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
    return device;
}

// --- Ethernet envelope and response header -----------------------------------------------------

TEST(EthernetEnvelope, FindsThePayloadBehindAtMostOneTag) {
    using Envelope = parser::EthernetEnvelope;
    // The twelve address bytes; a row appends the EtherType, with or without a tag.
    const std::string addresses = "01 02 03 04 05 06 0a 0b 0c 0d 0e 0f";
    // An envelope holds EtherType, payload offset and VLAN ID. The offset is 14 without a tag and
    // 18 with one. Only the low 12 bits of the tag word are the ID, so e0 0a gives 10. With two
    // tags the first alone is removed: the type reads 0x8100 and the ID is the outer 10, not the
    // inner 20.
    const std::vector<std::pair<std::string, std::optional<Envelope>>> cases{
        {"01 02 03 04 05 06 0a 0b 0c 0d 0e 0f 08", std::nullopt}, // 13 bytes
        {addresses + "08 00", Envelope{0x0800, 14, std::nullopt}},
        {addresses + "81 00 00 0a 88", std::nullopt}, // 17 bytes
        {addresses + "81 00 00 0a 88 92", Envelope{0x8892, 18, 10}},
        {addresses + "81 00 e0 0a 88 cc", Envelope{0x88cc, 18, 10}}, // priority 7 dropped
        {addresses + "81 00 f0 00 88 92", Envelope{0x8892, 18, 0}},  // DEI dropped
        {addresses + "81 00 00 0a 81 00 00 14 88 92", Envelope{0x8100, 18, 10}}, // QinQ
    };
    for (const auto& [frameHex, envelope] : cases) {
        const auto frame = hex(frameHex);
        EXPECT_EQ(parser::ethernetEnvelope(frame), envelope) << frameHex;
        // `vlanID` returns nothing both for an untagged frame and for one too short to have an
        // envelope.
        EXPECT_EQ(parser::vlanID(frame), envelope ? envelope->vlanID : std::nullopt) << frameHex;
    }
}

// The header consists of sender MAC, VLAN ID, frame ID, service ID, service type and xid. A
// response with service type 5, an unsupported request, still has a readable header; rejecting it
// is left to the parsers above this one.
TEST(ResponseHeader, ReadsEveryDCPResponse) {
    EXPECT_EQ(
        parser::responseHeader(fixtures::identifyResponseOddBlocks),
        (ProfinetDCPResponseHeader{"00:1b:1b:12:34:56", std::nullopt, 0xfeff, 5, 1, 0x12345678}));
    // The MAC comes from the Ethernet header and ends in cd; decoding the blocks of the same frame
    // later replaces it with one ending in cc.
    EXPECT_EQ(parser::responseHeader(fixtures::identifyResponsePriorityTagged),
              (ProfinetDCPResponseHeader{"28:63:36:aa:bb:cd", 0, 0xfeff, 5, 1, 0x2a}));
    EXPECT_EQ(parser::responseHeader(fixtures::setResponseUnsupported),
              (ProfinetDCPResponseHeader{"00:1b:1b:12:34:56", std::nullopt, 0xfefd, 4, 5, 3}));
    // Ten bytes of DCP header are enough: the header needs no DCPDataLength.
    const auto shortest =
        hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92 fe fd 03 01 00 00 00 09 00 00");
    // The frame has 14 + 10 = 24 bytes, ending just before DCPDataLength.
    EXPECT_EQ(parser::responseHeader(shortest)->xid, 9U);
    // With 23 bytes the xid is still complete, yet the header is refused.
    EXPECT_FALSE(parser::responseHeader(std::span(shortest).first(23)).has_value());
    // Requests, other EtherTypes and other ServiceTypes have no response header.
    EXPECT_FALSE(parser::responseHeader(
                     *parser::identifyAllFrame("02:00:00:00:00:01", "ff:ff:ff:ff:ff:ff", {}, 1))
                     .has_value());
    EXPECT_FALSE(parser::responseHeader(fixtures::arpReply).has_value());
    auto serviceType2 = fixtures::setNameResponseInOperation;
    // In an untagged frame byte 17 is the service type: 14 bytes of Ethernet header, 2 of frame
    // ID, 1 of service ID. Only 1 and 5 are read as responses in these tests.
    serviceType2[17] = 2;
    EXPECT_FALSE(parser::responseHeader(serviceType2).has_value());
}

// --- Identify ------------------------------------------------------------------------------------

TEST(IdentifyResponse, DecodesOddLengthBlocksAndTheirPadBytes) {
    auto expected = dcpDevice("00:1b:1b:12:34:56");
    expected.deviceType = "S7-1500";
    // One name block fills both `deviceName` and `dcpDeviceName`, so the two are expected
    // together.
    expected.deviceName = "plc-1";
    expected.dcpDeviceName = "plc-1";
    expected.vendorID = 0x002a;
    expected.deviceID = 0x010e;
    expected.deviceRole = 0x02;
    expected.deviceInstance = 100;
    expected.ipAddress = "192.168.0.10";
    expected.subnetMask = "255.255.255.0";
    expected.gateway = "192.168.0.1";
    EXPECT_EQ(parser::parseIdentifyResponseFrame(fixtures::identifyResponseOddBlocks, "eth1"),
              expected);
}

TEST(IdentifyResponse, DecodesAPriorityTaggedAnswerInAnyBlockOrder) {
    auto expected = dcpDevice("28:63:36:aa:bb:cc"); // the MAC block replaces the port MAC
    // The tag carries ID 0, which is kept as a value and not treated as untagged.
    expected.vlanID = 0;
    expected.ipAddress = "10.0.0.20";
    expected.subnetMask = "255.0.0.0";
    expected.dnsServers = {"10.0.0.1"};
    expected.deviceRole = 0x01;
    expected.deviceName = "et200sp-1";
    expected.dcpDeviceName = "et200sp-1";
    expected.vendorID = 0x002a; // the OEM device ID came later and wins
    expected.deviceID = 0x0313;
    expected.deviceType = "ET 200SP";
    // The alias has its own field and leaves the device name alone.
    expected.aliasName = "port-001.switch-1";
    expected.deviceInstance = 1;
    EXPECT_EQ(parser::parseIdentifyResponseFrame(fixtures::identifyResponsePriorityTagged, "eth1"),
              expected);
}

// A block that runs past the end of the frame stops the decoding but doesn't discard the device:
// the name read before it is kept.
TEST(IdentifyResponse, KeepsTheBlocksBeforeOneCutOff) {
    auto expected = dcpDevice("00:1b:1b:12:34:59");
    expected.deviceName = "plc-9";
    expected.dcpDeviceName = "plc-9";
    EXPECT_EQ(parser::parseIdentifyResponseFrame(fixtures::identifyResponseTruncated, "eth1"),
              expected);
}

TEST(IdentifyResponse, RefusesOtherFrames) {
    auto unsupported = fixtures::identifyResponseOddBlocks;
    // Service type 5 has a valid response header, but an Identify answer must report success.
    unsupported[17] = 5;
    EXPECT_FALSE(parser::parseIdentifyResponseFrame(unsupported, "eth1").has_value());
    auto otherService = fixtures::identifyResponseOddBlocks;
    // Byte 16 is the service ID; 5 is Identify, so 3 is refused although the frame ID is
    // unchanged.
    otherService[16] = 3;
    EXPECT_FALSE(parser::parseIdentifyResponseFrame(otherService, "eth1").has_value());
    EXPECT_FALSE(parser::parseIdentifyResponseFrame(fixtures::getResponseWithErrorBlocks, "eth1")
                     .has_value());
    EXPECT_FALSE(
        parser::parseIdentifyResponseFrame(
            *parser::identifyAllFrame("02:00:00:00:00:01", "ff:ff:ff:ff:ff:ff", {}, 1), "eth1")
            .has_value());
    EXPECT_FALSE(parser::parseIdentifyResponseFrame(fixtures::lldpProfinetDevice, "eth1"));
    // The whole header must be there, DCPDataLength included.
    EXPECT_FALSE(parser::parseIdentifyResponseFrame(
        std::span(fixtures::identifyResponseOddBlocks).first(25), "eth1"));
    // 14 + 12 = 26 bytes are just the headers. That is enough for a device without block data,
    // even though DCPDataLength announces blocks that were cut off.
    EXPECT_TRUE(parser::parseIdentifyResponseFrame(
        std::span(fixtures::identifyResponseOddBlocks).first(26), "eth1"));
}

// --- single blocks ----------------------------------------------------------------------------

TEST(DCPBlocks, DecodeTextsAddressesAndNumbers) {
    // A row gives one block and the change it should make. An empty `expect` means that the block
    // must leave the device as it was.
    struct Case {
        const char* name;
        uint8_t option;
        uint8_t suboption;
        // Starts with the two BlockInfo bytes; option, suboption and length are passed separately
        // or implied.
        std::string data;
        std::function<void(ProfinetDCPDevice&)> expect;
    };
    // The first two bytes are dropped as BlockInfo and the rest is decoded. Texts lose zero bytes
    // and white space at their ends but keep a zero in the middle; invalid UTF-8 gives no text.
    // Numbers and addresses need their full size: the short IP block has 11 of the 12 address
    // bytes, so not even its complete address and mask are taken.
    const std::vector<Case> cases{
        {"NameWithZeroPadding", 2, 2, "00 00 00 70 6c 63 00 00",
         [](auto& d) { d.deviceName = d.dcpDeviceName = "plc"; }},
        {"NameTrimmed", 2, 2, "00 00 20 70 6c 63 0a",
         [](auto& d) { d.deviceName = d.dcpDeviceName = "plc"; }},
        {"NameEmpty", 2, 2, "00 00", [](auto&) {}},
        {"NameOnlyZeros", 2, 2, "00 00 00 00", [](auto&) {}},
        {"NameInvalidUTF8", 2, 2, "00 00 70 ff 63", [](auto&) {}},
        {"TypeWithZeroInside", 2, 1, "00 00 41 00 42",
         [](auto& d) { d.deviceType = std::string("A\0B", 3); }},
        {"BlockWithoutBlockInfo", 2, 2, "70", [](auto&) {}},
        {"RoleEmpty", 2, 4, "00 00", [](auto&) {}},
        {"RoleOneByte", 2, 4, "00 00 08", [](auto& d) { d.deviceRole = 8; }},
        {"DeviceIDTooShort", 2, 3, "00 00 00 2a 01", [](auto&) {}},
        {"InstanceTooShort", 2, 7, "00 00 01", [](auto&) {}},
        {"MACTooShort", 1, 1, "00 00 01 02 03 04 05", [](auto&) {}},
        {"IPTooShort", 1, 2, "00 00 0a 00 00 01 ff 00 00 00 0a 00 00", [](auto&) {}},
        {"DNSPartialGroupIgnored", 1, 3,
         "00 00 0a 00 00 14 ff 00 00 00 0a 00 00 01 08 08 08 08 01 01 01",
         [](auto& d) {
             d.ipAddress = "10.0.0.20";
             d.subnetMask = "255.0.0.0";
             d.gateway = "10.0.0.1";
             // After 12 bytes of address, mask and gateway, 7 remain: one DNS group of four and
             // three bytes that are ignored.
             d.dnsServers = {"8.8.8.8"};
         }},
        {"UnknownSuboption", 2, 5, "00 00 01 02", [](auto&) {}},
        {"UnknownOption", 3, 1, "00 00 01 02", [](auto&) {}},
        {"ControlResponse", 5, 4, "02 02 00", [](auto&) {}},
    };
    for (const auto& testCase : cases) {
        auto device = dcpDevice("00:1b:1b:12:34:56");
        // Copied before `applyBlock` changes `device` in place; `expect` then edits the copy only.
        auto expected = device;
        testCase.expect(expected);
        parser::applyBlock(testCase.option, testCase.suboption, hex(testCase.data), device);
        EXPECT_EQ(device, expected) << testCase.name;
    }
}

// One device goes through the blocks in order, and the later steps need the values set by the
// earlier ones. Rows on a fresh device can't show this, since there an empty name has nothing to
// remove.
TEST(DCPBlocks, LaterBlocksReplaceEarlierValuesEvenWithNothing) {
    auto device = dcpDevice("00:1b:1b:12:34:56");
    // Fills address, mask, gateway and one DNS server, so the all-zero block below has something
    // to clear.
    parser::applyBlock(1, 3, hex("00 01 0a 00 00 14 ff 00 00 00 0a 00 00 01 0a 00 00 01"), device);
    parser::applyBlock(2, 2, hex("00 00 70 6c 63"), device);
    EXPECT_EQ(device.dnsServers, std::vector<std::string>{"10.0.0.1"});
    // DNS groups all zero keep the earlier list; an all-zero address removes the address.
    parser::applyBlock(1, 3, hex("00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), device);
    EXPECT_EQ(device.dnsServers, std::vector<std::string>{"10.0.0.1"});
    EXPECT_FALSE(device.ipAddress.has_value());
    EXPECT_FALSE(device.subnetMask.has_value());
    // After BlockInfo only a zero byte is left, which trims to an empty text. That removes the
    // stored name instead of keeping "plc".
    parser::applyBlock(2, 2, hex("00 00 00"), device);
    EXPECT_FALSE(device.deviceName.has_value());
    EXPECT_FALSE(device.dcpDeviceName.has_value());
}

TEST(DCPBlocks, TextsWithZeroBytesSurviveTheJSONForm) {
    auto device = dcpDevice("00:1b:1b:12:34:56");
    parser::applyBlock(2, 1, hex("00 00 41 00 42"), device);
    // Encodes the device and reads it back, so a zero byte lost in either direction shows up.
    const auto decoded = json::decodeText<ProfinetDCPDevice>(json::encodeText(device));
    ASSERT_TRUE(decoded.has_value());
    // The explicit length is needed: built from the bare literal, the string would stop after "A".
    EXPECT_EQ(decoded->deviceType, std::string("A\0B", 3));
}

// --- Get ---------------------------------------------------------------------------------------

TEST(GetResponse, TakesTheRequestedBlocksAndPassesOverTheErrorBlocks) {
    auto expected = dcpDevice("00:1b:1b:12:34:56");
    expected.ipAddress = "192.168.0.10";
    expected.subnetMask = "255.255.255.0";
    expected.gateway = "192.168.0.1";
    expected.deviceName = "plc-1";
    expected.dcpDeviceName = "plc-1";
    // Must run before parsing, because the message is fixed in the result at that point.
    L10n::useTable({});
    // The expected sender is given in capitals, yet it matches and the result reports it in
    // lowercase.
    const auto result = parser::parseGetResponseFrame(fixtures::getResponseWithErrorBlocks, 1,
                                                      "00:1B:1B:12:34:56", "eth1");
    EXPECT_EQ(result,
              (ProfinetDCPGetResult{"00:1b:1b:12:34:56", "eth1", 1, expected, "DCP Get accepted"}));
}

// An answer counts only if xid, sender and service all fit the request; each check here breaks one
// of them.
TEST(GetResponse, ChecksXidSenderAndService) {
    const auto& frame = fixtures::getResponseWithErrorBlocks;
    EXPECT_FALSE(parser::parseGetResponseFrame(frame, 2, fixtures::deviceMAC.data(), "eth1"));
    EXPECT_FALSE(parser::parseGetResponseFrame(frame, 1, "00:1b:1b:12:34:57", "eth1"));
    // "0:1b:..." names the same bytes but is refused. `macBytes` accepts such short groups, so
    // callers have to pass the full two-digit form here.
    EXPECT_FALSE(parser::parseGetResponseFrame(frame, 1, "0:1b:1b:12:34:56", "eth1"));
    auto unsupported = frame;
    // An unsupported Get gives no result at all, unlike Set and Signal, which report it as a
    // failure.
    unsupported[17] = 5;
    EXPECT_FALSE(parser::parseGetResponseFrame(unsupported, 1, "00:1b:1b:12:34:56", "eth1"));
    // Xid and sender match, so the Set service is what gets this frame refused.
    EXPECT_FALSE(parser::parseGetResponseFrame(fixtures::setResponse(1, 2, 2, 0), 1,
                                               "00:1b:1b:12:34:56", "eth1"));
}

// --- Set and Signal ------------------------------------------------------------------------------

class SetResponseTest : public testing::Test {
protected:
    // The table is shared state; resetting it before each test keeps the messages independent of
    // test order.
    void SetUp() override { L10n::useTable({}); }
};

TEST_F(SetResponseTest, ReportsEachBlockError) {
    // Maps the code in the Control/Response block to its message. Code 0 takes the operation's own
    // text, 1 to 6 have fixed texts, and 7 and 0x2a fall back to two hexadecimal digits.
    const std::vector<std::pair<uint8_t, std::string>> cases{
        {0, "DCP Set-Name accepted"},
        {1, "Option not supported"},
        {2, "Suboption not supported or no data set available"},
        {3, "Suboption not set"},
        {4, "Resource error"},
        {5, "Set not possible by local reason"},
        {6, "Set not possible while device is in operation"},
        {7, "DCP block error 0x07"},
        {0x2a, "DCP block error 0x2A"},
    };
    for (const auto& [code, message] : cases) {
        const auto result = parser::parseSetNameResponseFrame(fixtures::setResponse(2, 2, 2, code),
                                                              2, "00:1b:1b:12:34:56");
        // Printed as `int`, since a `uint8_t` would go to the stream as a character.
        ASSERT_TRUE(result.has_value()) << int(code);
        EXPECT_EQ(result->success, code == 0);
        // Code 0 is stored too, so a block that reports success can be told from an answer without
        // a matching block.
        EXPECT_EQ(result->blockError, code);
        EXPECT_EQ(result->message, message);
        EXPECT_EQ(result->targetMAC, "00:1b:1b:12:34:56");
        // The Set parsers are not given an interface name, so the field stays empty.
        EXPECT_EQ(result->interfaceName, "");
        EXPECT_EQ(result->xid, 2U);
    }
    // The same rule on a fixture frame: a refusal during operation gives code 6.
    EXPECT_EQ(parser::parseSetNameResponseFrame(fixtures::setNameResponseInOperation, 2,
                                                "00:1b:1b:12:34:56")
                  ->blockError,
              6);
}

TEST_F(SetResponseTest, EachOperationLooksForItsOwnBlock) {
    // `setResponse` takes xid, option, suboption and error code; 1 and 2 is the IP block that the
    // Set-IP parser looks for.
    const auto ip =
        parser::parseSetIPResponseFrame(fixtures::setResponse(4, 1, 2, 0), 4, "00:1b:1b:12:34:56");
    ASSERT_TRUE(ip);
    EXPECT_TRUE(ip->success);
    EXPECT_EQ(ip->blockError, 0);
    EXPECT_EQ(ip->message, "DCP Set-IP accepted");
    // Signal answers refer to option 5, suboption 3. Code 4 there makes the result a failure with
    // that code's text.
    const auto signal =
        parser::parseSignalResponseFrame(fixtures::setResponse(5, 5, 3, 4), 5, "00:1b:1b:12:34:56");
    ASSERT_TRUE(signal);
    EXPECT_FALSE(signal->success);
    EXPECT_EQ(signal->message, "Resource error");
    // A Control/Response block for another option is passed over: accepted, no block error.
    const auto name = parser::parseSetNameResponseFrame(fixtures::setResponse(6, 1, 2, 6), 6,
                                                        "00:1b:1b:12:34:56");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->success);
    EXPECT_EQ(name->blockError, std::nullopt);
    EXPECT_EQ(name->message, "DCP Set-Name accepted");
}

// Covers the answers in which no block decides: the service type alone then settles success or
// failure.
TEST_F(SetResponseTest, UnsupportedRequestsAndBareConfirmations) {
    const auto unsupported =
        parser::parseSignalResponseFrame(fixtures::setResponseUnsupported, 3, "00:1b:1b:12:34:56");
    ASSERT_TRUE(unsupported);
    EXPECT_FALSE(unsupported->success);
    // The refusal is in the header, so there is no block code to report.
    EXPECT_EQ(unsupported->blockError, std::nullopt);
    EXPECT_EQ(unsupported->message, "DCP request not supported");

    auto bare = fixtures::setResponseUnsupported;
    bare[17] = 1; // success without any Control/Response block
    // The same frame with service type 1 counts as accepted; a missing block is not an error.
    const auto accepted = parser::parseSetIPResponseFrame(bare, 3, "00:1b:1b:12:34:56");
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->success);
    EXPECT_EQ(accepted->blockError, std::nullopt);
    EXPECT_EQ(accepted->message, "DCP Set-IP accepted");
}

TEST_F(SetResponseTest, TheFirstMatchingControlBlockDecides) {
    // The data length 0x10 covers two blocks of 8 bytes: 4 of header, 3 of content and a pad byte
    // for the odd length. The content is the option and suboption answered, then the error code.
    const auto frame = hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92 fe fd 04 01 00 00 00 08"
                           "00 00 00 10"
                           "05 04 00 03 02 02 05 00"   // refused for a local reason
                           "05 04 00 03 02 02 00 00"); // then accepted: too late
    // The last two arguments select the block to look for, here option 2, suboption 2. Both blocks
    // match, so only their order decides.
    const auto result = parser::parseSetResponse(frame, 8, "00:1B:1B:12:34:56", 2, 2);
    EXPECT_EQ(result, (parser::SetResponse{"00:1b:1b:12:34:56", false, uint8_t{5}, 1}));
}

TEST_F(SetResponseTest, ChecksXidSenderAndService) {
    const auto frame = fixtures::setResponse(2, 2, 2, 0);
    EXPECT_FALSE(parser::parseSetNameResponseFrame(frame, 3, "00:1b:1b:12:34:56"));
    EXPECT_FALSE(parser::parseSetNameResponseFrame(frame, 2, "00:1b:1b:12:34:57"));
    // Letter case in the sender MAC makes no difference; the line above fails on a different last
    // byte.
    EXPECT_TRUE(parser::parseSetNameResponseFrame(frame, 2, "00:1B:1B:12:34:56"));
    // Xid 1 and the sender fit this frame, but it answers a Get.
    EXPECT_FALSE(parser::parseSetNameResponseFrame(fixtures::getResponseWithErrorBlocks, 1,
                                                   "00:1b:1b:12:34:56"));
    auto request = frame;
    // Service type 0 marks a request, so a frame with the right service ID and xid is still no
    // answer.
    request[17] = 0;
    EXPECT_FALSE(parser::parseSetNameResponseFrame(request, 2, "00:1b:1b:12:34:56"));
}

TEST(BlockErrorMessage, FormatsUnknownCodesInHexadecimal) {
    // This test has no fixture to reset the table, so it does so itself.
    L10n::useTable({});
    EXPECT_EQ(parser::blockErrorMessage(0x2A), "DCP block error 0x2A");
    // The digits are printed in capitals, whatever the spelling of the literal.
    EXPECT_EQ(parser::blockErrorMessage(0xff), "DCP block error 0xFF");
    EXPECT_EQ(parser::blockErrorMessage(1), "Option not supported");
}

} // namespace
} // namespace profinet
