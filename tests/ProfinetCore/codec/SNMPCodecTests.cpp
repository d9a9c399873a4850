/*
 * Checks the SNMP codec in both directions against BER octets written out by hand. Encoding tests
 * compare whole requests with hex strings. Decoding tests feed in the shared fixtures,
 * hand-written datagrams or messages assembled by the helpers below, then compare the identifier,
 * tag and raw content of the bindings, or expect CodecError::malformed. The last two tests join
 * the two sides: one turns an encoded request into a response and reads it back, the other decodes
 * randomly altered fixtures. The helpers build their own lengths and do not call the codec, so an
 * encoder error cannot hide a matching decoder error.
 */
#include "ProfinetCore/codec/SNMPFixtures.hpp"
#include "codec/ProfinetSNMPCodec.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace profinet {
namespace {

using fixtures::hex;
using ProfinetSNMPCodec::CodecError;
using Values = std::vector<ProfinetSNMPValue>;

// BER length in its shortest form. Up to 127 the length is the octet itself; above that, the first
// octet is 0x80 plus the number of length octets that follow. 127 gives 7F, 128 gives 81 80 and
// 300 gives 82 01 2C.
std::vector<uint8_t> lengthOctets(std::size_t length) {
    if (length < 0x80) {
        return {uint8_t(length)};
    }
    std::vector<uint8_t> octets;
    // Takes the low octet first and inserts it at the front, which leaves the result big-endian:
    // 300 puts in 2C, then 01 before it. Zero never gets here, so at least one octet is produced.
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
        octets.insert(octets.begin(), uint8_t(rest));
    }
    // Must come after the loop, because the count of length octets is only known then.
    octets.insert(octets.begin(), uint8_t(0x80 + octets.size()));
    return octets;
}

// One complete element: identifier, length, content. Only single-octet identifiers fit. Empty
// content is valid and gives just the identifier and 00.
std::vector<uint8_t> wrap(uint8_t identifier, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> element{identifier};
    const auto length = lengthOctets(content.size());
    element.insert(element.end(), length.begin(), length.end());
    element.insert(element.end(), content.begin(), content.end());
    return element;
}

/// A well-formed v2c Response (request-id 1, no error) around the given binding-list content.
std::vector<uint8_t> responseWithBindings(const std::vector<uint8_t>& bindingListContent) {
    auto pdu = hex("02 01 01 02 01 00 02 01 00");
    // The message is built from the inside out, since each length can only be written once the
    // content it covers is complete.
    const auto list = wrap(0x30, bindingListContent);
    pdu.insert(pdu.end(), list.begin(), list.end());
    auto message = hex("02 01 01 04 06 6B 65 73 74 72 61");
    // 0xA2 is the Response PDU tag, the one the decoder accepts. With an empty binding list the
    // PDU content is 9 + 2 = 11 octets, so this yields A2 0B and the outer element becomes 30 18.
    const auto wrappedPDU = wrap(0xA2, pdu);
    message.insert(message.end(), wrappedPDU.begin(), wrappedPDU.end());
    return wrap(0x30, message);
}

const std::vector<uint32_t> sysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
const std::vector<uint32_t> sysObjectID{1, 3, 6, 1, 2, 1, 1, 2, 0};
const std::vector<uint32_t> sysName{1, 3, 6, 1, 2, 1, 1, 5, 0};
// The bare column without an interface index, as a GETNEXT starts from it. In the answers an
// eleventh arc follows, such as 2 for the second interface.
const std::vector<uint32_t> ifPhysAddress{1, 3, 6, 1, 2, 1, 2, 2, 1, 6};

// The octets of a string as they stand, without a terminator. The braces choose the iterator-range
// constructor, because iterators do not convert to uint8_t list elements.
std::vector<uint8_t> text(std::string_view value) {
    return {value.begin(), value.end()};
}

// Compares complete messages, so a wrong length at any level shows up as well as a wrong value.
// The first identifier octet is 40 times the first arc plus the second: 1.3 gives 43, or 2B. For
// {2, 300} the sum is 380, which the encoder caps at FF.
TEST(ProfinetSNMPCodec, EncodesRequests) {
    struct Case {
        const char* name;
        // Filled while the table is built, so every encodeRequest call has already run before the
        // loop compares the first case.
        std::vector<uint8_t> encoded;
        // INTEGER content is two's complement, so a request-id whose top bit is set needs a
        // leading 00 to stay positive: 128 is 00 80, while 300 is 01 2C and needs none. Arcs are
        // split into groups of seven bits with the high bit set on all but the last: 161 = 1 * 128
        // + 33 gives 81 21.
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"GET sysName.0, id 1, empty community",
         ProfinetSNMPCodec::encodeRequest(1, "", 0xA0, {sysName}),
         hex("30 20"                               // message, 32 octets
             "  02 01 01"                          // version SNMPv2c
             "  04 00"                             // community ""
             "  A0 19"                             // GetRequest PDU
             "    02 01 01 02 01 00 02 01 00"      // request-id 1, error-status 0, error-index 0
             "    30 0E 30 0C"                     // bindings, binding
             "      06 08 2B 06 01 02 01 01 05 00" // 1.3.6.1.2.1.1.5.0
             "      05 00")},                      // NULL
        {"GETNEXT ifPhysAddress, id 300",
         ProfinetSNMPCodec::encodeRequest(300, "kestra", 0xA1, {ifPhysAddress}),
         hex("30 28"
             "  02 01 01 04 06 6B 65 73 74 72 61"
             "  A1 1B"         // GetNextRequest PDU
             "    02 02 01 2C" // request-id 300: two octets
             "    02 01 00 02 01 00"
             "    30 0F 30 0D"
             "      06 09 2B 06 01 02 01 02 02 01 06" // 1.3.6.1.2.1.2.2.1.6
             "      05 00")},
        {"request-id 0", ProfinetSNMPCodec::encodeRequest(0, "", 0xA0, {}),
         hex("30 12 02 01 01 04 00 A0 0B"
             "  02 01 00"                   // 0 in one octet
             "  02 01 00 02 01 00 30 00")}, // no binding at all
        {"request-id 128 needs a sign octet", ProfinetSNMPCodec::encodeRequest(128, "", 0xA0, {}),
         hex("30 13 02 01 01 04 00 A0 0C 02 02 00 80 02 01 00 02 01 00 30 00")},
        {"request-id above the largest signed 32-bit value",
         ProfinetSNMPCodec::encodeRequest(2147483659U, "", 0xA0, {}),
         hex("30 16 02 01 01 04 00 A0 0F 02 05 00 80 00 00 0B 02 01 00 02 01 00 30 00")},
        {"request-id 0xFFFFFFFF stays positive",
         ProfinetSNMPCodec::encodeRequest(0xFFFFFFFF, "", 0xA0, {}),
         hex("30 16 02 01 01 04 00 A0 0F 02 05 00 FF FF FF FF 02 01 00 02 01 00 30 00")},
        {"large arcs in base 128",
         ProfinetSNMPCodec::encodeRequest(1, "", 0xA0, {{1, 3, 161, 0, 4294967295U}}),
         hex("30 21 02 01 01 04 00 A0 1A 02 01 01 02 01 00 02 01 00 30 0F 30 0D"
             "  06 09 2B"         // 1.3
             "    81 21"          // 161
             "    00"             // 0
             "    8F FF FF FF 7F" // 4294967295
             "  05 00")},
        {"identifier shorter than two arcs", ProfinetSNMPCodec::encodeRequest(1, "", 0xA0, {{1}}),
         hex("30 18 02 01 01 04 00 A0 11 02 01 01 02 01 00 02 01 00 30 06 30 04 06 00 05 00")},
        {"first two arcs capped at one octet",
         ProfinetSNMPCodec::encodeRequest(1, "", 0xA0, {{2, 300}}),
         hex("30 19 02 01 01 04 00 A0 12 02 01 01 02 01 00 02 01 00 30 07 30 05 06 01 FF 05 00")},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.encoded, testCase.expected) << testCase.name;
    }
}

TEST(ProfinetSNMPCodec, EncodesLongLengths) {
    // 200 octets take one length octet after 0x81, 300 and more two after 0x82.
    const auto shortForm =
        ProfinetSNMPCodec::encodeRequest(1, std::string(200, 'c'), 0xA0, {sysDescr});
    // The content is 3 octets of version, 3 + 200 of community and 27 of PDU, together 233 = E9.
    // The header 30 81 E9 adds three more, hence 236. The size is asserted first because the next
    // check forms an iterator ten octets in.
    ASSERT_EQ(shortForm.size(), 236U);
    EXPECT_EQ(std::vector<uint8_t>(shortForm.begin(), shortForm.begin() + 10),
              hex("30 81 E9 02 01 01 04 81 C8 63"));
    const auto longForm =
        ProfinetSNMPCodec::encodeRequest(1, std::string(300, 'c'), 0xA0, {sysDescr});
    // Here the community element takes 4 + 300 octets, so the content is 3 + 304 + 27 = 334 = 01
    // 4E and the header needs four octets, 338 in all.
    ASSERT_EQ(longForm.size(), 338U);
    EXPECT_EQ(std::vector<uint8_t>(longForm.begin(), longForm.begin() + 12),
              hex("30 82 01 4E 02 01 01 04 82 01 2C 63"));
}

// Values come back undecoded: the tag and the content octets, whatever the type. An object
// identifier value therefore stays 2B 06 01 and so on, while the binding's name is turned into
// arcs.
TEST(ProfinetSNMPCodec, DecodesAgentResponses) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        // Expected bindings in the order of the datagram, each as name, tag and content octets.
        // Exceptions and NULL have empty content, so only the tag tells them apart.
        Values values;
    };
    // In the last case the name has length 6, which ends it after 1.3.6.1.2.1.1. The following 05
    // 00 is then the NULL value and not two more arcs.
    const Case cases[] = {
        {"system group",
         fixtures::snmpSystemGroupResponse,
         {{sysDescr, 0x04, text("SIMATIC NET")},
          {sysObjectID, 0x06, hex("2B 06 01 04 01 A1 69 06 01 02")},
          {sysName, 0x04, text("plc-routed")}}},
        {"interface MAC",
         fixtures::snmpInterfaceMACResponse,
         {{{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 2}, 0x04, hex("00 1B 1B 12 34 56")}}},
        {"exceptions are values with their tag",
         fixtures::snmpExceptionsResponse,
         {{sysDescr, 0x80, {}},
          {sysName, 0x81, {}},
          {{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 9}, 0x82, {}}}},
        {"empty binding list", responseWithBindings({}), {}},
        {"negative INTEGER kept as content octets",
         responseWithBindings(hex("30 0D 06 08 2B 06 01 02 01 01 03 00"
                                  "  02 01 FE")), // -2
         {{{1, 3, 6, 1, 2, 1, 1, 3, 0}, 0x02, hex("FE")}}},
        {"a SEQUENCE value keeps its raw content",
         responseWithBindings(hex("30 0F 06 08 2B 06 01 02 01 01 01 00"
                                  "  30 03 02 01 05")),
         {{sysDescr, 0x30, hex("02 01 05")}}},
        {"bytes after a binding's value, the list and the message are ignored",
         hex("30 2A"
             "  02 01 01 04 06 6B 65 73 74 72 61"
             "  A2 1D 02 01 01 02 01 00 02 01 00"
             "    30 0F"
             "      30 0D 06 08 2B 06 01 02 01 01 05 00 04 01 78" // sysName.0 = "x"
             "        FF" // trailing octet inside the binding
             "    AA BB"  // trailing octets inside the PDU
             "  CC"       // inside the message
             "DD EE"),    // after the message
         {{sysName, 0x04, text("x")}}},
        {"version, request-id and community are not checked",
         hex("30 1B 02 00 04 00 A2 15 02 00 02 01 00 02 00"
             "  30 0C 30 0A 06 06 2B 06 01 02 01 01 05 00"),
         {{{1, 3, 6, 1, 2, 1, 1}, 0x05, {}}}},
    };
    for (const auto& testCase : cases) {
        const auto decoded = ProfinetSNMPCodec::decodeResponse(testCase.datagram);
        // Has to stop the test on failure, since the next line dereferences the result.
        ASSERT_TRUE(decoded) << testCase.name;
        EXPECT_EQ(*decoded, testCase.values) << testCase.name;
    }
}

// Covers the size limits of the decoder's length and integer reading: a value longer than 255
// octets, a length with needless leading zeros, and an error-status of eight octets. Nine octets
// are refused in RefusesMalformedResponses.
TEST(ProfinetSNMPCodec, DecodesLongAndWideValues) {
    // 300 content octets: length form 82 01 2C.
    std::vector<uint8_t> binding = hex("30 82 01 3A 06 08 2B 06 01 02 01 01 01 00 04 82 01 2C");
    const std::vector<uint8_t> description(300, 'd');
    binding.insert(binding.end(), description.begin(), description.end());
    const auto longValue = ProfinetSNMPCodec::decodeResponse(responseWithBindings(binding));
    ASSERT_TRUE(longValue);
    ASSERT_EQ(longValue->size(), 1U);
    EXPECT_EQ((*longValue)[0].bytes, description);

    // Lengths may be written in more octets than needed (84 00 00 00 0E).
    const auto padded = ProfinetSNMPCodec::decodeResponse(
        responseWithBindings(hex("30 84 00 00 00 0E 06 08 2B 06 01 02 01 01 05 00 04 02 61 62")));
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->at(0).bytes, text("ab"));

    // error-status written in eight octets is still 0.
    const auto wideStatus = ProfinetSNMPCodec::decodeResponse(
        hex("30 19 02 01 01 04 00 A2 12 02 01 01 02 08 00 00 00 00 00 00 00 00 02 01 00 30 00"));
    ASSERT_TRUE(wideStatus);
    EXPECT_TRUE(wideStatus->empty());
}

// Arcs must fit in 32 bits. In 8F FF FF FF 7F the first group contributes 15 in the top four bits
// and gives the largest value; 9F would contribute 31 and need a 33rd bit. Padding with 80 groups
// adds nothing, so it does not count towards the limit.
TEST(ProfinetSNMPCodec, DecodesObjectIdentifiers) {
    struct Case {
        const char* content;
        // nullopt stands for content the decoder must refuse.
        std::optional<std::vector<uint32_t>> oid;
    };
    const Case cases[] = {
        {"2B 06 01 02 01 02 02 01 06 01", std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1}},
        {"2B 8F FF FF FF 7F", std::vector<uint32_t>{1, 3, 4294967295U}},
        {"2B 9F FF FF FF 7F", std::nullopt},             // needs 33 bits
        {"2B 90 80 80 80 00", std::nullopt},             // 2^32
        {"2B 80 80 01", std::vector<uint32_t>{1, 3, 1}}, // redundant leading groups
        {"", std::nullopt},
        {"00", std::vector<uint32_t>{0, 0}},
        {"FF", std::vector<uint32_t>{6, 15}},         // b / 40 and b mod 40 whatever b is
        {"2B 81", std::nullopt},                      // ends inside a non-zero arc
        {"2B 06 80", std::vector<uint32_t>{1, 3, 6}}, // a trailing empty continuation is ignored
        {"2B 81 21 00", std::vector<uint32_t>{1, 3, 161, 0}},
    };
    for (const auto& testCase : cases) {
        const auto decoded = ProfinetSNMPCodec::decodeObjectIdentifier(hex(testCase.content));
        // Brings the result into the same optional type as the expectation, so that a wrong value
        // and a wrong refusal are both caught by one comparison.
        EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, testCase.oid)
            << testCase.content;
    }
    EXPECT_EQ(ProfinetSNMPCodec::dottedText({1, 3, 6, 1, 4, 1, 4329}), "1.3.6.1.4.1.4329");
    EXPECT_EQ(ProfinetSNMPCodec::dottedText({}), "");
}

// One bad element refuses the entire response: the case with a broken second binding expects no
// partial list, although its first binding is well formed. An error-status other than 0 gives the
// same malformed error, even when the framing is correct as in the noSuchName fixture.
TEST(ProfinetSNMPCodec, RefusesMalformedResponses) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
    };
    // The cases built with responseWithBindings have a valid message and PDU around them, so the
    // refusal there can only come from the binding content.
    const Case cases[] = {
        {"empty datagram", {}},
        {"one octet", hex("30")},
        {"outer element not a SEQUENCE", hex("31 0B 02 01 01 04 00 A2 04 02 01 01 02")},
        {"GetRequest PDU instead of a Response",
         hex("30 11 02 01 01 04 00 A0 0C 02 01 01 02 01 00 02 01 00 30 00")},
        {"SNMPv2-Trap PDU", hex("30 11 02 01 01 04 00 A7 0C 02 01 01 02 01 00 02 01 00 30 00")},
        {"PDU tag A8 (Report)", hex("30 11 02 01 01 04 00 A8 0C 02 01 01 02 01 00 02 01 00 30 00")},
        {"indefinite length",
         hex("30 80 02 01 01 04 00 A2 0C 02 01 01 02 01 00 02 01 00 30 00 00 00")},
        {"five length octets", hex("30 85 00 00 00 00 11 02 01 01")},
        {"length beyond the datagram", hex("30 84 FF FF FF FF 02 01 01")},
        {"length octets missing", hex("30 82 01")},
        {"inner length beyond its container",
         hex("30 11 02 01 01 04 00 A2 0C 02 01 01 02 01 00 02 01 00 30 7F")},
        {"error-status noSuchName with bindings", fixtures::snmpNoSuchNameResponse},
        {"error-status of nine octets", hex("30 1A 02 01 01 04 00 A2 13 02 01 01 02 09 00 00 00 00 "
                                            "00 00 00 00 00 02 01 00 30 00")},
        {"error-status without content",
         hex("30 11 02 01 01 04 00 A2 0A 02 01 01 02 00 02 01 00 30 00")},
        {"error-status not an INTEGER",
         hex("30 11 02 01 01 04 00 A2 0C 02 01 01 04 01 00 02 01 00 30 00")},
        {"community missing", hex("30 0F 02 01 01 A2 0C 02 01 01 02 01 00 02 01 00 30 00")},
        {"binding list missing", hex("30 0F 02 01 01 04 00 A2 09 02 01 01 02 01 00 02 01 00")},
        {"binding list not a SEQUENCE",
         hex("30 11 02 01 01 04 00 A2 0C 02 01 01 02 01 00 02 01 00 31 00")},
        {"binding not a SEQUENCE",
         responseWithBindings(hex("31 0C 06 08 2B 06 01 02 01 01 05 00 05 00"))},
        {"binding name not an OBJECT IDENTIFIER",
         responseWithBindings(hex("30 0C 04 08 2B 06 01 02 01 01 05 00 05 00"))},
        {"binding name empty", responseWithBindings(hex("30 04 06 00 05 00"))},
        {"binding name with a 33-bit arc",
         responseWithBindings(hex("30 0A 06 06 2B 9F FF FF FF 7F 05 00"))},
        {"binding without a value",
         responseWithBindings(hex("30 0A 06 08 2B 06 01 02 01 01 05 00"))},
        {"value length beyond the binding",
         responseWithBindings(hex("30 0C 06 08 2B 06 01 02 01 01 05 00 04 05"))},
        {"second binding broken",
         responseWithBindings(hex("30 0C 06 08 2B 06 01 02 01 01 05 00 05 00"
                                  "30 02 06"))},
    };
    for (const auto& testCase : cases) {
        const auto decoded = ProfinetSNMPCodec::decodeResponse(testCase.datagram);
        // Asserted before error() is read, which only has meaning on a failed result.
        ASSERT_FALSE(decoded) << testCase.name;
        EXPECT_EQ(decoded.error(), CodecError::malformed) << testCase.name;
    }
}

// Any cut leaves the outer length larger than what remains. The system group fixture has 102
// octets and announces 100 of content; its longest prefix, 101 octets, holds only 99.
TEST(ProfinetSNMPCodec, EveryTruncationIsMalformed) {
    for (const auto* datagram :
         {&fixtures::snmpSystemGroupResponse, &fixtures::snmpInterfaceMACResponse,
          &fixtures::snmpExceptionsResponse}) {
        for (std::size_t length = 0; length < datagram->size(); ++length) {
            // Shares the fixture's storage, so the decoder learns of the cut only through the size
            // of the span.
            const std::span<const uint8_t> prefix(datagram->data(), length);
            EXPECT_FALSE(ProfinetSNMPCodec::decodeResponse(prefix)) << "length " << length;
        }
        // The uncut datagram must decode, otherwise a decoder that refuses everything would pass
        // the loop above.
        EXPECT_TRUE(ProfinetSNMPCodec::decodeResponse(*datagram));
    }
}

TEST(ProfinetSNMPCodec, RequestsReadBackAsResponses) {
    // The same message with the PDU tag turned into Response reads back binding by binding.
    const std::vector<std::vector<uint32_t>> identifiers{
        sysDescr, sysObjectID, sysName, {1, 3, 6, 1, 4, 1, 4329, 4294967295U}};
    // 0x7FFFFFFF is the largest request-id that fits four content octets without a sign octet.
    auto message = ProfinetSNMPCodec::encodeRequest(0x7FFFFFFF, "kestra", 0xA0, identifiers);
    // Starts behind the outer identifier and its single length octet (the content is 87 octets
    // long), so neither can be taken for the tag. Version and community contain no A0, which makes
    // the first hit the PDU tag. Longer identifiers that push the content past 127 octets would
    // add length octets to this search.
    const auto pduTag = std::find(message.begin() + 2, message.end(), uint8_t(0xA0));
    ASSERT_NE(pduTag, message.end());
    *pduTag = 0xA2;
    const auto decoded = ProfinetSNMPCodec::decodeResponse(message);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), identifiers.size());
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        // A request carries NULL for each binding, so tag 05 with no content is expected. The
        // extra parentheses keep the macro from splitting its arguments at the commas inside the
        // braces.
        EXPECT_EQ((*decoded)[index], (ProfinetSNMPValue{identifiers[index], 0x05, {}}));
    }
}

// Mainly checks that the loop reaches its end; run under a sanitizer it would also show reads out
// of bounds.
TEST(ProfinetSNMPCodec, HostileBytesNeverCrash) {
    // Random mutations of real responses: each either decodes or is malformed.
    std::mt19937 random(18);
    std::size_t decodedCount = 0;
    for (int round = 0; round < 20000; ++round) {
        // A copy for each round, so changes do not pile up and the shared fixtures stay intact.
        auto datagram =
            round % 2 == 0 ? fixtures::snmpSystemGroupResponse : fixtures::snmpInterfaceMACResponse;
        const int flips = 1 + int(random() % 4);
        for (int flip = 0; flip < flips; ++flip) {
            // The new octet is drawn before the position, as an assignment evaluates its right
            // side first. Positions may repeat and the octet may equal the old one, so a datagram
            // can come out unchanged and still decode.
            datagram[random() % datagram.size()] = uint8_t(random());
        }
        decodedCount += ProfinetSNMPCodec::decodeResponse(datagram) ? 1U : 0U;
    }
    // Requires at least one altered datagram to be refused; the exact count is left open.
    EXPECT_LT(decodedCount, 20000U);
}

} // namespace
} // namespace profinet
