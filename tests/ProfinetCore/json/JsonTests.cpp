/*
 * Covers the JSON layer in both directions: text passes through parse, with or without limits, or
 * through decodeText into a type, and values come back as text through encode and dump. A refused
 * input gives an empty result, and the tests on errors also fix its message and the path it names.
 * Accepted and refused inputs sit side by side, often one step on either side of a range. Each
 * test builds its own values, so the tests can run in any order.
 */
#include "json/Json.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"

#include <gtest/gtest.h>

namespace profinet::json {
namespace {

// The value decides, not its spelling: 3.0 and 1e3 are whole numbers and fit, while 1.5 does not.
// Booleans, null and quoted digits are never converted to a number.
TEST(Json, IntegersAreReadStrictly) {
    struct Case {
        const char* text;
        bool fitsUInt16;
    };
    const Case cases[] = {
        {"0", true},       {"65535", true}, {"70000", false}, {"-1", false},
        {"1.5", false},    {"true", false}, {"\"7\"", false}, {"null", false},
        {"3.0", true},     {"65536", false}, {"1e3", true},   {"-0", true},
    };
    for (const auto& testCase : cases) {
        const auto value = parse(testCase.text);
        // Stops the test before the dereference below, which needs a parsed value.
        ASSERT_TRUE(value) << testCase.text;
        EXPECT_EQ(decode<uint16_t>(*value).has_value(), testCase.fitsUInt16) << testCase.text;
    }
    // These values lie on or just past a type's limit: 256 needs a ninth bit, 4294967296 is 2 to
    // the power 32, and -129 is one below the smallest signed 8-bit integer.
    EXPECT_FALSE(decode<uint8_t>(Value(256)));
    EXPECT_FALSE(decode<uint32_t>(Value(-1)));
    EXPECT_EQ(decode<uint32_t>(Value(4294967295U)).value(), 4294967295U);
    EXPECT_FALSE(decode<uint32_t>(Value(4294967296ULL)));
    EXPECT_EQ(decode<int64_t>(Value(-5)).value(), -5);
    EXPECT_FALSE(decode<int8_t>(Value(-129)));
}

TEST(Json, DumpSurvivesTextThatIsNotUTF8) {
    ProfinetDCPDevice device;
    device.macAddress = "00:11:22:33:44:55";
    device.interfaceName = "eth0";
    // The explicit length of 6 keeps the embedded NUL and the x after it; built from the bare
    // literal, the string would end at the NUL.
    device.deviceType = std::string("S7\xff\xfe\0x", 6);
    const std::string text = encodeText(device);
    EXPECT_NE(text.find("\\u0000"), std::string::npos);
    const auto back = decodeText<ProfinetDCPDevice>(text);
    ASSERT_TRUE(back);
    // Each of the two invalid bytes comes back as U+FFFD, which takes three bytes in UTF-8, so the
    // length is 2 + 3 + 3 + 2 = 10. The NUL survives because it travels as an escape.
    EXPECT_EQ(back->deviceType, std::string("S7\xEF\xBF\xBD\xEF\xBF\xBD\0x", 10));
}

TEST(Json, DatesTravelAsMillisecondsOnTheWireAndISO8601InFiles) {
    const Date date = dateFromSecondsSince1970(1765563169.25);
    EXPECT_EQ(encode(date), Value(1765563169250LL));
    // Fractions of a millisecond are kept on reading: 1765563169250.5 ms is 1765563169.2505 s.
    EXPECT_EQ(decode<Date>(Value(1765563169250.5)).value(), dateFromSecondsSince1970(1765563169.2505));
    const Style files{DateStyle::iso8601};
    EXPECT_EQ(encode(dateFromSecondsSince1970(1765563169), files), Value("2025-12-12T18:12:49Z"));
    // The offset is applied: 19:12:49 at +01:00 is the same instant as 18:12:49Z.
    EXPECT_EQ(decode<Date>(Value("2025-12-12T19:12:49+01:00"), files).value(),
              dateFromSecondsSince1970(1765563169));
    EXPECT_EQ(decode<Date>(Value("2025-12-12T18:12:49.5Z"), files).value(),
              dateFromSecondsSince1970(1765563169.5));
    EXPECT_FALSE(decode<Date>(Value("2025-13-12T18:12:49Z"), files));
    // The styles do not mix: a number is refused where ISO 8601 text is expected, and text is
    // refused in the default style.
    EXPECT_FALSE(decode<Date>(Value(17), files));
    EXPECT_FALSE(decode<Date>(Value("17")));
}

// Lengths 0 to 7 cover every remainder modulo 3, and so no padding, one padding character and two.
// The byte is appended after the check, so the first round tests empty input.
TEST(Json, Base64RoundTripsEveryLength) {
    std::vector<uint8_t> bytes;
    for (int length = 0; length < 8; ++length) {
        EXPECT_EQ(base64Decoded(base64Encoded(bytes)), bytes);
        bytes.push_back(uint8_t(0xF0 + length));
    }
    EXPECT_EQ(base64Encoded({'M', 'a'}), "TWE=");
    EXPECT_FALSE(base64Decoded("TWE"));
    EXPECT_FALSE(base64Decoded("T=E="));
    EXPECT_FALSE(base64Decoded("TW!="));
}

TEST(Json, PayloadEnumerationsAreOneKeyObjects) {
    const Value value = caseObject("failed", {{"_0", "text"}});
    EXPECT_EQ(dump(value), R"({"failed":{"_0":"text"}})");
    const auto decoded = caseOf(value);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->first, "failed");
    EXPECT_EQ((*decoded->second)["_0"], "text");
    EXPECT_FALSE(caseOf(Value::parse(R"({"a":1,"b":2})")));
}

TEST(Json, ErrorsNameThePathOfTheBadValue) {
    const auto result = decodeText<std::vector<ProfinetDCPDevice>>(
        R"([{"macAddress":"a","interfaceName":"e","dnsServers":[],"discoverySources":[]},
            {"macAddress":"b","interfaceName":"e","dnsServers":[],"discoverySources":[],
             "vendorID":70000}])");
    ASSERT_FALSE(result);
    // The first element decodes, so the path carries index 1 and then the key. Text that does not
    // parse has no path, as the next check shows.
    EXPECT_EQ(result.error().message(), "[1].vendorID: 70000 does not fit an unsigned 16-bit integer");
    EXPECT_EQ(decodeText<bool>("{").error().message(), "not valid JSON");
}

} // namespace
} // namespace profinet::json

namespace profinet::json {
namespace {

TEST(Json, BoundedParsingRefusesDepthSizeAndBrokenText) {
    // At most 64 bytes of text and three nested containers. The number inside [[[1]]] adds no
    // level, and brackets inside a string do not count.
    const ParseLimits limits{64, 3};
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"[[[1]]]", true},
        {"[[[[1]]]]", false},
        {R"({"a":{"b":[2]}})", true},
        {R"({"a":{"b":{"c":{}}}})", false},
        {R"(["[[[[[["])", true},
        {std::string(65, ' ') + "1", false},
        {"\"\xFF\"", false},
        {"\"\\ud800\"", false},
        {"1e400", false},
        {"[1,]", false},
        {"", false},
        {"[1] \t\r\n", true},
        {std::string("[1]\0", 4), false},
        {std::string("[1]\0]", 5), false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parse(testCase.text, limits).has_value(), testCase.parses) << testCase.text;
    }
}

// Parsing refuses 1e400, so infinity and NaN are put straight into values here. The second half
// plants NaN inside an object in an array, which is found only by descending through both.
TEST(Json, NumbersMustBeFinite) {
    EXPECT_FALSE(decode<double>(Value(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(decode<Date>(Value(std::nan(""))));
    EXPECT_TRUE(hasOnlyFiniteNumbers(Value::parse(R"({"a":[1,2.5,{"b":-3}]})")));
    Value value = Value::parse(R"({"a":[1,{"b":0.5}]})");
    value["a"][1]["b"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(hasOnlyFiniteNumbers(value));
}

// Only listed names are counted: x beside a is ignored, while x alone counts as zero and gives the
// same message as two matches.
TEST(Json, CaseAmongIgnoresOtherNamesAndNeedsExactlyOne) {
    constexpr std::array<std::string_view, 2> names{"a", "b"};
    EXPECT_EQ(caseAmong(Value::parse(R"({"a":{},"x":1})"), names)->first, "a");
    EXPECT_EQ(caseAmong(Value::parse(R"({"a":{},"b":{}})"), names).error().message(),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(caseAmong(Value::parse(R"({"x":{}})"), names).error().message(),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(caseAmong(Value::parse(R"({"b":[]})"), names).error().message(),
              "b: expected an object");
}

} // namespace
} // namespace profinet::json
