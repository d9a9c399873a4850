/*
 * Checks IPv4 subnets from text to hosts: reading and normalising the text, counting and listing
 * usable addresses, and the JSON form. Text input has its host bits cleared, while JSON input with
 * host bits set is refused. Values built directly in code pass through neither check, so counting
 * and listing must cope with them too.
 */
#include "json/Json.hpp"
#include "model/ProfinetIPv4CIDR.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

TEST(ProfinetIPv4CIDR, ReadsSubnetTexts) {
    struct Case {
        const char* text;
        std::optional<std::string> description;
    };
    const Case cases[] = {
        {"192.168.1.77/24", "192.168.1.0/24"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {" 010.0.0.1/+8\n", "10.0.0.0/8"},
        {"10.0.0.1/-0", "0.0.0.0/0"},
        {"10.0.0.1/32", "10.0.0.1/32"},
        {"10.0.0.0/33", std::nullopt},
        {"10.0.0/8", std::nullopt},
        {"10.0.0.256/8", std::nullopt},
        {"10.0.0.0", std::nullopt},
        {"10.0.0.0/", std::nullopt},
        {"10.0.0.0 /8", std::nullopt},
        {"10.0.0.0/8/8", std::nullopt},
        {"10.0.0.+1/8", std::nullopt},
        {"10.0.0.0/-1", std::nullopt},
        {"10..0.0/8", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto subnet = ProfinetIPv4CIDR::fromText(testCase.text);
        EXPECT_EQ(subnet ? std::optional(subnet->description()) : std::nullopt,
                  testCase.description)
            << testCase.text;
    }
}

TEST(ProfinetIPv4CIDR, HostCountsAndAddresses) {
    // Dereferences without a check, so it may be given only texts that parse.
    const auto subnet = [](const char* text) { return *ProfinetIPv4CIDR::fromText(text); };
    // A /24 has 256 addresses less the network and broadcast ones, which leaves 254. A /31 counts
    // both of its addresses and a /32 its only one. For /0 the count is 4294967294, more than a
    // signed 32-bit integer can hold.
    EXPECT_EQ(subnet("10.0.0.0/24").usableHostCount(), 254);
    EXPECT_EQ(subnet("10.0.0.0/30").usableHostCount(), 2);
    EXPECT_EQ(subnet("10.0.0.0/31").usableHostCount(), 2);
    EXPECT_EQ(subnet("10.0.0.0/32").usableHostCount(), 1);
    EXPECT_EQ(subnet("0.0.0.0/0").usableHostCount(), 4294967294);
    // The argument is an upper limit on the list: a smaller subnet returns fewer, and zero or a
    // negative limit returns none.
    EXPECT_EQ(subnet("192.168.1.0/24").hosts(3),
              (std::vector<std::string>{"192.168.1.1", "192.168.1.2", "192.168.1.3"}));
    EXPECT_EQ(subnet("10.0.0.4/31").hosts(100), (std::vector<std::string>{"10.0.0.4", "10.0.0.5"}));
    EXPECT_TRUE(subnet("10.0.0.0/24").hosts(0).empty());
    EXPECT_TRUE(subnet("10.0.0.0/24").hosts(-5).empty());
    EXPECT_EQ(subnet("10.0.0.0/30").hostAddresses(10), (std::vector<uint32_t>{0x0A000001, 0x0A000002}));
    EXPECT_EQ(subnet("255.255.255.255/32").hostAddresses(10), (std::vector<uint32_t>{0xFFFFFFFF}));
}

TEST(ProfinetIPv4CIDR, JsonFormAndRefusedValues) {
    const auto subnet = *ProfinetIPv4CIDR::fromText("192.168.1.0/24");
    EXPECT_EQ(json::dump(json::encode(subnet)), R"({"networkAddress":3232235776,"prefixLength":24})");
    EXPECT_EQ(json::decode<ProfinetIPv4CIDR>(json::encode(subnet)).value(), subnet);
    EXPECT_EQ(json::decodeText<ProfinetIPv4CIDR>(R"({"networkAddress":0,"prefixLength":0})").value(),
              (ProfinetIPv4CIDR{0, 0}));
    EXPECT_EQ(
        json::decodeText<ProfinetIPv4CIDR>(R"({"networkAddress":4294967295,"prefixLength":32})")
            .value(),
        (ProfinetIPv4CIDR{0xFFFFFFFF, 32}));

    // Values no subnet text yields are refused with a reason, never used as they stand.
    struct Case {
        const char* json;
        json::DecodeError error;
    };
    const Case cases[] = {
        {R"({"networkAddress":4294967296,"prefixLength":1})",
         {"networkAddress", "4294967296 does not fit an unsigned 32-bit integer"}},
        {R"({"networkAddress":1,"prefixLength":256})",
         {"prefixLength", "256 does not fit an unsigned 8-bit integer"}},
        {R"({"networkAddress":0,"prefixLength":33})", {"prefixLength", "prefix length 33 is above 32"}},
        {R"({"networkAddress":1,"prefixLength":200})", {"prefixLength", "prefix length 200 is above 32"}},
        {R"({"networkAddress":3232235853,"prefixLength":24})",
         {"networkAddress", "192.168.1.77 has host bits set for prefix length 24"}},
        {R"({"networkAddress":1,"prefixLength":0})",
         {"networkAddress", "0.0.0.1 has host bits set for prefix length 0"}},
        {R"({"prefixLength":24})", {"networkAddress", "missing required key"}},
    };
    for (const auto& testCase : cases) {
        const auto decoded = json::decodeText<ProfinetIPv4CIDR>(testCase.json);
        ASSERT_FALSE(decoded) << testCase.json;
        EXPECT_EQ(decoded.error(), testCase.error) << testCase.json;
    }
}

TEST(ProfinetIPv4CIDR, HostCountsNeverWrap) {
    // A value built in code may still carry a prefix above 32: it counts as one host and
    // enumerates at most that, without wrapping past 255.255.255.255.
    const ProfinetIPv4CIDR wide{1, 200};
    EXPECT_EQ(wide.usableHostCount(), 1);
    EXPECT_EQ(wide.hostAddresses(5).size(), 1U);
    // The last address is the largest 32-bit value, so adding one more would wrap to zero; the
    // list must stop after two entries although ten are allowed.
    const ProfinetIPv4CIDR top{0xFFFFFFFE, 31};
    EXPECT_EQ(top.hostAddresses(10), (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}));
    // The network address 0 is not a usable host, so the list starts at 1.
    const auto everything = *ProfinetIPv4CIDR::fromText("0.0.0.0/0");
    EXPECT_EQ(everything.hostAddresses(3), (std::vector<uint32_t>{1, 2, 3}));
}

} // namespace
} // namespace profinet
