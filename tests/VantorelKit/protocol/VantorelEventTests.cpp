/*
 * Checks the JSON form of events, of several result records and of the reply status, and what the
 * codec refuses to read or write. Golden texts are decoded into typed values, encoded again and
 * compared as parsed trees; exact text is compared where member order or number format matters.
 * Refused input is checked by its message where the path to the faulty member counts, otherwise
 * just by the failure. Each test builds its own values, so the order in which they run does not
 * matter.
 */
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"
#include "protocol/ProfinetNetworkReplies.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelEvent.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace profinet {
namespace {

// Comparing trees instead of text lets a golden case break over lines and list its members in any
// order, while the encoder writes compact text with sorted members.
json::Value parsed(std::string_view text) {
    return json::parse(text).value();
}

TEST(VantorelEvent, EveryValueKindRoundTripsThroughItsGoldenJSON) {
    // The member name selects the case and "_0" holds its payload; `finished` has none and so
    // carries an empty object. In the frames, "AQID" is the bytes 01 02 03, "3q0=" is DE AD and ""
    // is a frame of no bytes, which must not be dropped.
    const char* cases[] = {
        R"({"phase":{"_0":"identifying"}})",
        R"({"snapshot":{"devices":[{"macAddress":"00:1b:1b:12:34:56","interfaceName":"eth0",
            "dnsServers":[],"discoverySources":["dcpIdentify"]}],"stations":[]}})",
        R"({"stations":{"_0":[]}})",
        R"({"capturedFrames":{"_0":["AQID","3q0=",""]}})",
        R"({"diagnostics":{"_0":["line one","line two"]}})",
        R"({"failed":{"_0":"Packet access is not available."}})",
        R"({"finished":{}})",
    };
    for (const char* text : cases) {
        const auto value = VantorelCodec::decode<VantorelEventValue>(text);
        ASSERT_TRUE(value) << text << ": " << value.error().message();
        // The source text is the reference, so a member lost while decoding or added while
        // encoding shows up as a difference.
        EXPECT_EQ(parsed(VantorelCodec::encode(*value).value()), parsed(text)) << text;
    }
}

TEST(VantorelEvent, TimestampsAreMillisecondsAndFramesBase64) {
    const VantorelEvent event{
        7, dateFromSecondsSince1970(1.5),
        VantorelEventValue::capturedFrames({{0x01, 0x02, 0x03}, {0xDE, 0xAD}})};
    const auto text = VantorelCodec::encode(event).value();
    // 1.5 seconds become 1500, written without a fraction. Three bytes fill four Base64
    // characters, while two bytes need one "=" of padding.
    EXPECT_EQ(
        text,
        R"({"sequence":7,"timestamp":1500,"value":{"capturedFrames":{"_0":["AQID","3q0="]}}})");
    EXPECT_EQ(VantorelCodec::decode<VantorelEvent>(text).value(), event);

    // A fraction of a millisecond is kept on reading: 1500.25 ms is 1.50025 s.
    const auto fraction = VantorelCodec::decode<VantorelEvent>(
        R"({"sequence":1,"timestamp":1500.25,"value":{"finished":{}}})");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->timestamp, dateFromSecondsSince1970(1.50025));
}

TEST(VantorelEvent, ValueNeedsExactlyOneCaseHoldingAnObject) {
    struct Case {
        const char* text;
        const char* error; // nullptr: decodes
    };
    // Only known case names count towards the one allowed, so "other" is ignored, while `finished`
    // beside `failed` is refused. Enum text is case-sensitive, and "AQI" fails because its padding
    // is missing. Each message starts with the path to the fault, with list positions counted from
    // 0.
    const Case cases[] = {
        {R"({"finished":{},"other":1})", nullptr},
        {R"({"finished":null})", "finished: expected an object"},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"finished":{},"failed":{"_0":"x"}})", "Invalid number of keys found, expected one."},
        {R"({"phase":{"_0":"Identifying"}})", "phase._0: unknown value \"Identifying\""},
        {R"({"capturedFrames":{"_0":["AQI"]}})", "capturedFrames._0[0]: not valid Base64"},
        {R"({"snapshot":{"devices":[]}})", "snapshot.stations: missing required key"},
    };
    for (const auto& testCase : cases) {
        const auto value = VantorelCodec::decode<VantorelEventValue>(testCase.text);
        if (testCase.error == nullptr) {
            EXPECT_TRUE(value) << testCase.text;
        } else {
            ASSERT_FALSE(value) << testCase.text;
            EXPECT_EQ(value.error().message(), testCase.error) << testCase.text;
        }
    }
    // The timestamp has to be a number; date text is refused even when the rest of the event is
    // valid.
    EXPECT_FALSE(VantorelCodec::decode<VantorelEvent>(
        R"({"sequence":1,"timestamp":"1970-01-01T00:00:00Z","value":{"finished":{}}})"));
}

TEST(VantorelReplies, ResultRecordsKeepTheirRequiredAndOptionalMembers) {
    // `success` is required and `blockError` optional. The code must fit 8 bits, so 256 is the
    // first value refused.
    const auto signal = VantorelCodec::decode<ProfinetNetworkSignalReply>(R"({"success":true})");
    ASSERT_TRUE(signal);
    EXPECT_FALSE(signal->blockError);
    EXPECT_FALSE(VantorelCodec::decode<ProfinetNetworkSignalReply>(R"({"blockError":3})"));
    EXPECT_FALSE(
        VantorelCodec::decode<ProfinetNetworkSignalReply>(R"({"success":false,"blockError":256})"));
    EXPECT_EQ(VantorelCodec::encode(ProfinetNetworkSignalReply{false, 3}).value(),
              R"({"blockError":3,"success":false})");
    // A block error of 0 is still a value: it must arrive as 0 and not turn into an absent member.
    ProfinetDCPSignalResult result;
    result.success = true;
    result.blockError = 0;
    EXPECT_EQ(ProfinetNetworkSignalReply::fromResult(result),
              (ProfinetNetworkSignalReply{true, 0}));

    // The job's status is plain text here: the reader interprets it.
    const auto configuration = VantorelCodec::decode<ProfinetNetworkConfigurationReply>(
        R"({"status":"somethingNew","message":"m","xid":4294967295})");
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->status, "somethingNew");
    // 4294967295 is the largest unsigned 32-bit number, so the whole range of `xid` is accepted.
    EXPECT_EQ(configuration->xid, 4294967295U);
    EXPECT_FALSE(configuration->before);
    EXPECT_FALSE(
        VantorelCodec::decode<ProfinetNetworkConfigurationReply>(R"({"status":"verified"})"));

    ProfinetNetworkInterfaceIPv4Reply adapterReply;
    adapterReply.changed = true;
    adapterReply.interface.id = "eth0";
    adapterReply.interface.name = "eth0";
    const auto text = VantorelCodec::encode(adapterReply).value();
    EXPECT_EQ(VantorelCodec::decode<ProfinetNetworkInterfaceIPv4Reply>(text).value(), adapterReply);
    // The reply needs its `interface` record as well; `changed` alone does not decode.
    EXPECT_FALSE(VantorelCodec::decode<ProfinetNetworkInterfaceIPv4Reply>(R"({"changed":true})"));
}

TEST(VantorelCodec, RefusesWhatJSONCannotCarryAndWhatAPeerMustNotSend) {
    // JSON has no notation for NaN or infinity, so one such element fails the whole list. The
    // finite 0.25 below shows that the value is refused, not the type.
    EXPECT_EQ(VantorelCodec::encode(std::vector<double>{1.0, std::nan("")}).error().message,
              "A floating-point value that is not finite cannot be encoded.");
    EXPECT_FALSE(VantorelCodec::encode(std::vector<double>{HUGE_VAL}));
    EXPECT_TRUE(VantorelCodec::encode(std::vector<double>{0.25}));

    // 100 nested arrays exceed the codec's limit of 64 levels. The parser is called directly with
    // the codec's limits to check its own message.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(json::parse(deep, VantorelCodec::limits).error().message(),
              "the document is nested deeper than 64 levels");
    // The two quotes push the document two bytes past the maximum size.
    const std::string huge = "\"" + std::string(VantorelCodec::maximumDocumentSize, 'a') + "\"";
    EXPECT_FALSE(VantorelCodec::decode<std::string>(huge));
    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. Below, 1e400 lies beyond
    // the range of a double, and an empty text holds no JSON value at all.
    EXPECT_FALSE(VantorelCodec::decode<std::string>("\"\xC3\x28\""));
    EXPECT_FALSE(VantorelCodec::decode<double>("1e400"));
    EXPECT_FALSE(VantorelCodec::decode<std::string>(""));
}

} // namespace
} // namespace profinet

#include "protocol/VantorelReplyStatus.hpp"

namespace profinet {
namespace {

TEST(VantorelReplyStatus, TravelsAsItsRawText) {
    for (const auto status : json::EnumCases<VantorelReplyStatus>::all) {
        EXPECT_EQ(json::decode<VantorelReplyStatus>(json::encode(status)).value(), status);
    }
    // The round trip alone would pass with any spelling that reads back, so one literal pins the
    // text itself.
    EXPECT_EQ(json::encode(VantorelReplyStatus::invalidRequest), "invalidRequest");
    EXPECT_FALSE(replyStatusFromString("OK"));
}

} // namespace
} // namespace profinet
