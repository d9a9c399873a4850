/*
 * Checks the handling of MAC addresses as text: bringing many spellings into one lower-case form
 * with colons, telling group addresses from single stations, and listing the addresses around a
 * given one. The other functions take the same loose spellings as normalized(), and text that is
 * no MAC gives an empty optional, false or an empty list.
 */
#include "station/ProfinetMACAddress.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace mac = ProfinetMACAddress;

TEST(ProfinetMACAddress, Normalized) {
    // Separators may stand anywhere and be mixed: "0:01b1b:12:3456" leaves the twelve digits
    // 001b1b123456. Blanks are trimmed at the ends but refused in between.
    const struct {
        std::string_view text;
        std::optional<std::string> canonical;
    } cases[] = {
        {" 00:1B:1B:12:34:56\n", "00:1b:1b:12:34:56"},
        {"00-1b-1b-12-34-56", "00:1b:1b:12:34:56"},
        {"001b.1b12.3456", "00:1b:1b:12:34:56"},
        {"001B1B123456", "00:1b:1b:12:34:56"},
        {"0:01b1b:12:3456", "00:1b:1b:12:34:56"},
        {"00:1b-1b.12:34-56", "00:1b:1b:12:34:56"},
        {"00 1b 1b 12 34 56", std::nullopt},
        {"00:1b:1b:12:34", std::nullopt},
        {"00:1b:1b:12:34:56:78", std::nullopt},
        {"00:1b:1b:12:34:5g", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(mac::normalized(testCase.text), testCase.canonical) << testCase.text;
    }
}

TEST(ProfinetMACAddress, GroupAddresses) {
    // The lowest bit of the first byte decides: 0x03 is binary 11 and a group, 0x02 is binary 10
    // and 0xfe ends in 0, so both are single stations.
    const struct {
        std::string_view text;
        bool isGroup;
    } cases[] = {
        {"ff:ff:ff:ff:ff:ff", true},  // broadcast
        {"01:0e:cf:00:00:00", true},  // PROFINET DCP Identify multicast
        {"01-80-C2-00-00-0E", true},  // LLDP nearest bridge
        {"03:00:00:00:00:01", true},  // group and locally administered
        {" 0F0000000000 ", true},
        {"00:1b:1b:12:34:56", false},
        {"02:00:00:00:00:01", false}, // locally administered, still one station
        {"fe:ff:ff:ff:ff:ff", false},
        {"01:0e:cf:00:00", false},    // no MAC at all
        {"", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(mac::isGroupAddress(testCase.text), testCase.isGroup) << testCase.text;
    }
}

TEST(ProfinetMACAddress, CandidateAddresses) {
    using List = std::vector<std::string>;
    // The address counts as one 48-bit number, so one below 00:1b:1b:00:00:00 borrows into the
    // third byte and gives 00:1b:1a:ff:ff:ff.
    EXPECT_EQ(mac::candidateAddresses("00:1B:1B:00:00:00", 2),
              (List{"00:1b:1a:ff:ff:fe", "00:1b:1a:ff:ff:ff", "00:1b:1b:00:00:00",
                    "00:1b:1b:00:00:01", "00:1b:1b:00:00:02"}));
    // The window is cut off at zero instead of wrapping: 1 - 3 is left out, and 0 to 4 remain.
    EXPECT_EQ(mac::candidateAddresses("00:00:00:00:00:01", 3),
              (List{"00:00:00:00:00:00", "00:00:00:00:00:01", "00:00:00:00:00:02",
                    "00:00:00:00:00:03", "00:00:00:00:00:04"}));
    EXPECT_EQ(
        mac::candidateAddresses("ff:ff:ff:ff:ff:fe", 2),
        (List{"ff:ff:ff:ff:ff:fc", "ff:ff:ff:ff:ff:fd", "ff:ff:ff:ff:ff:fe", "ff:ff:ff:ff:ff:ff"}));
    EXPECT_EQ(mac::candidateAddresses("001b1b123456", 0), List{"00:1b:1b:12:34:56"});
    EXPECT_EQ(mac::candidateAddresses("001b1b123456", -5), List{"00:1b:1b:12:34:56"});
    EXPECT_EQ(mac::candidateAddresses("not a mac", 2), List{});

    // A window of 1000 is reduced to 256: 2 * 256 + 1 = 513 addresses, from 0x100 below to 0x100
    // above.
    const auto clamped = mac::candidateAddresses("00:1b:1b:12:34:56", 1000);
    ASSERT_EQ(clamped.size(), 513U);
    EXPECT_EQ(clamped.front(), "00:1b:1b:12:33:56");
    EXPECT_EQ(clamped.back(), "00:1b:1b:12:35:56");
    // 25 = 2 * 12 + 1, so the default window reaches 12 addresses to either side.
    EXPECT_EQ(mac::candidateAddresses("00:1b:1b:12:34:56", mac::defaultCandidateWindow).size(),
              25U);
}

} // namespace
} // namespace profinet
