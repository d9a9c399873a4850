/*
 * Pins down, byte for byte, the DCP request frames the parser namespace builds, and the text rules
 * those builders depend on. Most checks are tables: a row pairs an input with the exact result or
 * with an empty optional, and one test body or loop runs the rows. Builder rows go through
 * `expectedFrame`, which turns hex into bytes and adds the zero padding. Station names and MAC or
 * IPv4 texts are then tested directly, so a failing builder row can be traced to its conversion.
 */
#include "codec/ByteReader.hpp"
#include "codec/ProfinetDCPParser.hpp"

#include "ProfinetCore/codec/Fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace profinet {
namespace {

namespace parser = ProfinetDCPParser;
using fixtures::hex;

// The builder lambdas below read these two texts without capturing them, which works because they
// live at namespace scope. Nearly all rows use them as sender and target, so changing one means
// changing the first twelve bytes of the expected hex too.
const std::string source = "02:00:00:00:00:01";
const std::string device = "00:1b:1b:12:34:56";

/// The whole frame: header as built, DCP data, then zeros to `size`.
std::vector<uint8_t> expectedFrame(const std::string& headerAndData, std::size_t size = 60) {
    // Padding only grows a frame: `std::max` keeps a frame longer than `size` whole. An untagged
    // Identify request has 14 + 12 + 4 = 30 bytes, so 30 zeros follow it.
    auto frame = hex(headerAndData);
    frame.resize(std::max(frame.size(), size), 0);
    return frame;
}

// One builder call and its outcome. The call is wrapped in a function so that it runs inside the
// test body and not while the table is being made.
struct BuilderCase {
    const char* name;
    std::function<std::optional<std::vector<uint8_t>>()> build;
    // An empty optional means that the builder has to refuse the input.
    std::optional<std::string> expected; // hex of the frame without the zero padding
    // Total length with padding. 60 bytes is the shortest Ethernet frame without its check
    // sequence; a row with a longer frame must state its own size.
    std::size_t size = 60;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const BuilderCase& testCase, std::ostream* out) { *out << testCase.name; }

// Nine pairs take 9 * 4 = 36 data bytes, the 0x24 in the expected header. With 26 bytes of headers
// that makes 62, just past the 60-byte minimum, so no padding is added.
const std::vector<parser::OptionPair> ninePairs{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2},
                                                {2, 3}, {2, 4}, {2, 6}, {2, 7}};

// The hex is split by layer: addresses, optional tag and EtherType, then the 12-byte DCP header
// ending in the data length, then the blocks. A tag word is 0xc000 plus the low 12 bits of the
// VLAN ID: 100 gives c0 64, and 0x1064 gives the same. A block of odd length gets a zero byte that
// the data length counts and the block length does not: the name "a" has block length 2 + 1 = 3,
// but data length 4 + 3 + 1 = 8.
std::vector<BuilderCase> builderCases() {
    return {
        {"IdentifyAllBroadcast",
         [] { return parser::identifyAllFrame(source, "ff:ff:ff:ff:ff:ff", {}, 0x12345678); },
         "ff ff ff ff ff ff 02 00 00 00 00 01 88 92"
         "fe fe 05 00 12 34 56 78 00 00 00 04"
         "ff ff 00 00"},
        {"IdentifyAllMulticastTagged",
         [] { return parser::identifyAllFrame(source, "01:0E:CF:00:00:00", 100, 7); },
         "01 0e cf 00 00 00 02 00 00 00 00 01 81 00 c0 64 88 92"
         "fe fe 05 00 00 00 00 07 00 00 00 04"
         "ff ff 00 00"},
        {"GetOnePair",
         [] {
             // The inner braces are the pair, the outer ones the list. A requested pair is sent as
             // option, suboption and a zero length, hence 02 02 00 00.
             return parser::getFrame(source, device, {}, 1, {{2, 2}});
         },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 03 00 00 00 00 01 00 00 00 04"
         "02 02 00 00"},
        {"GetNinePairsIsNotExtended",
         [] { return parser::getFrame(source, device, {}, 2, ninePairs); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 03 00 00 00 00 02 00 00 00 24"
         "01 01 00 00 01 02 00 00 01 03 00 00 02 01 00 00 02 02 00 00"
         "02 03 00 00 02 04 00 00 02 06 00 00 02 07 00 00",
         62},
        {"GetNoPairs", [] { return parser::getFrame(source, device, {}, 3, {}); }, std::nullopt},
        {"SetIPPermanent",
         [] {
             // The block length 0x0e is 2 bytes of qualifier plus three 4-byte addresses; with the
             // 4-byte block header the data length is 0x12. The final `true` sets the qualifier to
             // 00 01.
             return parser::setIPAddressFrame(source, device, {}, 4, "192.168.0.10",
                                              "255.255.255.0", "192.168.0.1", true);
         },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 04 00 00 00 00 04 00 00 00 12"
         "01 02 00 0e 00 01 c0 a8 00 0a ff ff ff 00 c0 a8 00 01"},
        {"SetIPTemporaryWithoutGateway",
         [] {
             // VLAN ID 0 is not the same as no VLAN ID: it still writes a tag, here 81 00 c0 00.
             // The zero gateway is accepted and sent as four zero bytes.
             return parser::setIPAddressFrame(source, device, 0, 5, "10.0.0.20", "255.0.0.0",
                                              "0.0.0.0", false);
         },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 81 00 c0 00 88 92"
         "fe fd 04 00 00 00 00 05 00 00 00 12"
         "01 02 00 0e 00 00 0a 00 00 14 ff 00 00 00 00 00 00 00"},
        {"SetIPZeroAddress",
         [] {
             // Zero is allowed for the gateway only; as the address it makes the builder return
             // nothing.
             return parser::setIPAddressFrame(source, device, {}, 6, "0.0.0.0", "255.0.0.0",
                                              "0.0.0.0", false);
         },
         std::nullopt},
        {"SetIPZeroMask",
         [] {
             // The address is valid here, so the zero mask alone causes the refusal.
             return parser::setIPAddressFrame(source, device, {}, 6, "10.0.0.1", "0.0.0.0",
                                              "0.0.0.0", false);
         },
         std::nullopt},
        {"SetIPInvalidGateway",
         [] {
             // A gateway may be zero but must still parse: 256 does not fit in one byte, so no
             // frame is built.
             return parser::setIPAddressFrame(source, device, {}, 6, "10.0.0.1", "255.0.0.0",
                                              "10.0.0.256", false);
         },
         std::nullopt},
        {"SetNameOddLengthPermanent",
         [] { return parser::setNameFrame(source, device, {}, 8, "a", true); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 04 00 00 00 00 08 00 00 00 08"
         "02 02 00 03 00 01 61 00"},
        {"SetNameEvenLengthTemporary",
         [] { return parser::setNameFrame(source, device, {}, 9, "ab", false); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 04 00 00 00 00 09 00 00 00 08"
         "02 02 00 04 00 00 61 62"},
        {"SetNameSendsTheNormalizedName",
         [] { return parser::setNameFrame(source, device, {}, 10, "  PLC-1\n", false); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 04 00 00 00 00 0a 00 00 00 0c"
         "02 02 00 07 00 00 70 6c 63 2d 31 00"},
        {"SetNameRefusesAnInvalidName",
         [] { return parser::setNameFrame(source, device, {}, 11, "plc_1", false); }, std::nullopt},
        {"Signal", [] { return parser::signalFrame(source, device, {}, 12); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fd 04 00 00 00 00 0c 00 00 00 08"
         "05 03 00 04 00 00 01 00"},
        {"VLAN4095", [] { return parser::signalFrame(source, device, 4095, 12); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 81 00 cf ff 88 92"
         "fe fd 04 00 00 00 00 0c 00 00 00 08"
         "05 03 00 04 00 00 01 00"},
        {"VLANAbove4095KeepsItsLow12Bits",
         [] { return parser::identifyAllFrame(source, device, 0x1064, 1); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 81 00 c0 64 88 92"
         "fe fe 05 00 00 00 00 01 00 00 00 04"
         "ff ff 00 00"},
        {"UppercaseAndShortMACTexts",
         [] { return parser::identifyAllFrame("02:0:0:0:0:1", "00:1B:1B:12:34:56", {}, 1); },
         "00 1b 1b 12 34 56 02 00 00 00 00 01 88 92"
         "fe fe 05 00 00 00 00 01 00 00 00 04"
         "ff ff 00 00"},
        {"MalformedSourceMAC",
         [] { return parser::identifyAllFrame("02-00-00-00-00-01", device, {}, 1); }, std::nullopt},
        {"MalformedDestinationMAC",
         [] { return parser::signalFrame(source, "00:1b:1b:12:34", {}, 1); }, std::nullopt},
    };
}

class BuilderTest : public testing::TestWithParam<BuilderCase> {};

// Runs one row: calls the builder, then compares either the refusal or the complete padded frame.
TEST_P(BuilderTest, BuildsTheFrameByteForByte) {
    const auto& testCase = GetParam();
    const auto frame = testCase.build();
    // Rows without expected bytes end here, which also keeps the code below from reading an empty
    // `expected`.
    if (!testCase.expected) {
        EXPECT_FALSE(frame.has_value());
        return;
    }
    // Must be an ASSERT, since the next lines dereference the optional.
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, expectedFrame(*testCase.expected, testCase.size));
    // Not redundant: `expectedFrame` never shortens, so expected hex longer than the row's `size`
    // would still pass the comparison above.
    EXPECT_EQ(frame->size(), testCase.size);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Requests, BuilderTest, testing::ValuesIn(builderCases()),
                         [](const auto& parameter) { return std::string(parameter.param.name); });

// Declared early because the next test needs it; the definition stands with the station-name
// cases.
std::string labels(std::size_t count, std::size_t length);

TEST(RequestFrames, LongestNameCountsItsBlockAndFrameLengths) {
    const std::string name = labels(4, 59) + "b"; // 240 bytes
    // One more character gives 241 bytes. The last label is then only 61 long, so it is the total
    // length that gets refused.
    EXPECT_FALSE(parser::setNameFrame(source, device, {}, 1, name + "c", true).has_value());
    const auto frame = parser::setNameFrame(source, device, {}, 1, name, true);
    ASSERT_TRUE(frame.has_value());
    // 26 bytes of headers, 6 of block header and qualifier, 240 of name, no pad byte.
    EXPECT_EQ(frame->size(), 26U + 6 + 240);
    // Offset 24 is the DCP data length, the last field of the header: 4 bytes of block header + 2
    // of qualifier + 240 of name.
    EXPECT_EQ(readUInt16(*frame, 24), 246);
    // Offset 28 is the block length, after the option and suboption bytes. It leaves out the block
    // header: 2 + 240.
    EXPECT_EQ(readUInt16(*frame, 28), 242);
}

// --- the station-name rule ----------------------------------------------------------------------

struct NameCase {
    // A `std::string` with its own length, because one case contains a zero byte.
    std::string input;
    std::optional<std::string> normalized;
};

/// Each case reads as its input in test listings and failures: quoted, on one line, bytes
/// outside printable ASCII as \xNN, and a long input as its start and its length.
void PrintTo(const NameCase& testCase, std::ostream* out) {
    // Inputs up to 32 bytes are printed whole. Longer ones show 16 bytes and the length, so 63
    // letters end in "... (63 bytes)".
    constexpr std::size_t shown = 16;
    const std::string_view input = testCase.input;
    *out << '"';
    for (const char character : input.substr(0, input.size() > 2 * shown ? shown : input.size())) {
        // `char` may be signed; without the cast 0xff could turn negative and index outside
        // `digits`.
        const auto byte = static_cast<unsigned char>(character);
        // Quote and backslash are escaped as well, so that the printed text can't be mistaken for
        // its own quoting.
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            *out << character;
        } else {
            constexpr char digits[] = "0123456789abcdef";
            *out << "\\x" << digits[byte >> 4] << digits[byte & 0xf];
        }
    }
    *out << '"';
    if (input.size() > 2 * shown) {
        *out << "... (" << input.size() << " bytes)";
    }
}

// Joins `count` labels of `length` letters with dots. The result has count * length + count - 1
// bytes: `labels(4, 59)` gives 236 + 3 = 239.
std::string labels(std::size_t count, std::size_t length) {
    std::string name;
    for (std::size_t index = 0; index < count; ++index) {
        name += (index ? "." : "") + std::string(length, 'a');
    }
    return name;
}

class StationNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(StationNameTest, AcceptsOrRefuses) {
    // Comparing optionals covers both outcomes: a refusal equals only an empty expectation.
    EXPECT_EQ(parser::normalizedStationName(GetParam().input), GetParam().normalized)
        << "input: " << GetParam().input;
}

// No name generator is given, so these tests are numbered by position and a row inserted in the
// middle renumbers those after it. The rows show that trimming and lowercasing come before the
// character check: KELVIN SIGN passes as "k", while full-width letters remain non-ASCII and fail.
INSTANTIATE_TEST_SUITE_P(
    Names, StationNameTest,
    testing::Values(
        NameCase{"plc-1", "plc-1"}, NameCase{"PLC-1", "plc-1"}, NameCase{"  Plc-1 \n", "plc-1"},
        NameCase{"\u00a0io-device\u2028", "io-device"}, // Unicode space and line separator
        NameCase{"a", "a"}, NameCase{"a-b", "a-b"}, NameCase{"a--b", "a--b"},
        NameCase{"192.168.0.1", "192.168.0.1"},   // no rule against address-like names
        NameCase{"port-001.plc", "port-001.plc"}, // nor against port prefixes
        NameCase{"line-1.cell-2.plc", "line-1.cell-2.plc"}, NameCase{labels(1, 63), labels(1, 63)},
        NameCase{labels(1, 64), std::nullopt},
        // 4 labels of 59 and dots: 239 bytes; with one more character 240, then 241.
        NameCase{labels(4, 59), labels(4, 59)}, NameCase{labels(4, 59) + "b", labels(4, 59) + "b"},
        NameCase{labels(4, 59) + "bc", std::nullopt}, NameCase{"", std::nullopt},
        NameCase{" \t\n", std::nullopt}, NameCase{"a..b", std::nullopt},
        NameCase{".a", std::nullopt}, NameCase{"a.", std::nullopt}, NameCase{"-a", std::nullopt},
        NameCase{"a-", std::nullopt}, NameCase{"a.-b", std::nullopt},
        NameCase{"a-.b", std::nullopt}, NameCase{"plc_1", std::nullopt},
        NameCase{"plc 1", std::nullopt}, NameCase{"plc\u00e4", std::nullopt},
        NameCase{"\u00c4BC", std::nullopt},           // lowercases to a non-ASCII letter
        NameCase{"\u212a1", "k1"},                    // KELVIN SIGN lowercases to ASCII k
        NameCase{"\u0130o", std::nullopt},            // İ lowercases to i + combining dot
        NameCase{"\uff30\uff2c\uff23", std::nullopt}, // full-width letters stay non-ASCII
        NameCase{std::string("plc\0", 4), std::nullopt}, NameCase{"plc\xff", std::nullopt}));

// --- address texts ------------------------------------------------------------------------------

TEST(AddressTexts, MACBytes) {
    using Bytes = std::vector<uint8_t>;
    // Groups are split at colons and empty groups are skipped, so doubled or outer colons do no
    // harm. A group is judged by its value, not its digit count: "000ff" is 0xff, while "100" is
    // too large. Exactly six groups must remain, and blanks, signs and dashes are refused.
    const std::vector<std::pair<std::string, std::optional<Bytes>>> cases{
        {"00:11:22:aa:BB:ff", Bytes{0x00, 0x11, 0x22, 0xaa, 0xbb, 0xff}},
        {"0:1:2:3:4:5", Bytes{0, 1, 2, 3, 4, 5}},
        {"00:11::22:33:44:55", Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {":00:11:22:33:44:55:", Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"000ff:0:0:0:0:0", Bytes{0xff, 0, 0, 0, 0, 0}},
        {"00-11-22-33-44-55", std::nullopt},
        {"00:11:22:33:44", std::nullopt},
        {"00:11:22:33:44:55:66", std::nullopt},
        {"100:11:22:33:44:55", std::nullopt},
        {"0g:11:22:33:44:55", std::nullopt},
        {" 00:11:22:33:44:55", std::nullopt},
        {"+1:11:22:33:44:55", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(parser::macBytes(text), bytes) << text;
    }
}

TEST(AddressTexts, IPv4Bytes) {
    using Bytes = std::vector<uint8_t>;
    const std::vector<std::tuple<std::string, bool, std::optional<Bytes>>> cases{
        {"192.168.0.1", false, Bytes{192, 168, 0, 1}},
        {"192.168.0.1.", false, Bytes{192, 168, 0, 1}},
        {"192..168.0.1", false, Bytes{192, 168, 0, 1}},
        {"001.002.003.004", false, Bytes{1, 2, 3, 4}},
        {"0.0.0.0", true, Bytes{0, 0, 0, 0}},
        {"0.0.0.0", false, std::nullopt},
        {"256.0.0.1", true, std::nullopt},
        {"1.2.3", true, std::nullopt},
        {"1.2.3.4.5", true, std::nullopt},
        {" 1.2.3.4", true, std::nullopt},
        {"1.2.3.-4", true, std::nullopt},
        {"1.2.3.0x4", true, std::nullopt},
    };
    for (const auto& [text, allowZero, bytes] : cases) {
        EXPECT_EQ(parser::ipv4Bytes(text, allowZero), bytes) << text;
    }
}

TEST(AddressTexts, IPv4TextAndHexTexts) {
    EXPECT_EQ(parser::ipv4Text(std::vector<uint8_t>{192, 168, 0, 10}), "192.168.0.10");
    EXPECT_EQ(parser::ipv4Text(std::vector<uint8_t>{0, 0, 0, 1}), "0.0.0.1");
    // All zeros count as no address, matching `ipv4Bytes` with its flag off.
    EXPECT_EQ(parser::ipv4Text(std::vector<uint8_t>{0, 0, 0, 0}), std::nullopt);
    // The length must be exactly four; three bytes are not filled up and five are not cut.
    EXPECT_EQ(parser::ipv4Text(std::vector<uint8_t>{1, 2, 3}), std::nullopt);
    EXPECT_EQ(parser::ipv4Text(std::vector<uint8_t>{1, 2, 3, 4, 5}), std::nullopt);
    // Each byte gives two lowercase digits, with a leading zero where needed.
    EXPECT_EQ(parser::hexByteStrings(std::vector<uint8_t>{0x00, 0xab, 0xFF}),
              (std::vector<std::string>{"00", "ab", "ff"}));
    EXPECT_EQ(parser::macText(std::vector<uint8_t>{0x00, 0x0E, 0xCF, 0x01, 0x02, 0x03}),
              "00:0e:cf:01:02:03");
}

} // namespace
} // namespace profinet
