/*
 * Checks how typed VLAN lists become IDs and how IDs become text again. Accepted texts are
 * compared with the exact list of IDs, sorted and without duplicates, and refused ones with the
 * error that carries the first bad token. The last test feeds the output of text() back into
 * parse(), so the two have to agree on the separator.
 */
#include "settings/ProfinetVLANSelection.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace profinet {
namespace {

// Both ends belong to the range, so range(1, 4094) holds 4094 - 1 + 1 = 4094 IDs; last must not
// lie below first.
std::vector<uint16_t> range(uint16_t first, uint16_t last) {
    std::vector<uint16_t> ids(std::size_t(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

TEST(ProfinetVLANSelection, ReadsIDsRangesAndAll) {
    struct Case {
        const char* text;
        std::vector<uint16_t> ids;
    };
    std::vector<uint16_t> fiveSevenTenToTwenty{5, 7};
    for (uint16_t id = 10; id <= 20; ++id) {
        fiveSevenTenToTwenty.push_back(id);
    }
    // In "10-20, 5;7 5" comma, semicolon and blank all separate, the second 5 is dropped, and
    // 10-20 sorts behind 7.
    const Case cases[] = {
        {"all", range(1, 4094)},
        {"ALL", range(1, 4094)},
        {"  All \n", range(1, 4094)},
        {"*", range(1, 4094)},
        {"", {}},
        {" \t\n ", {}},
        {"10-20, 5;7 5", fiveSevenTenToTwenty},
        {"+7", {7}},
        {"007", {7}},
        {"1,4094", {1, 4094}},
        {"4094-4094", {4094}},
        {"+3-+5\n100", {3, 4, 5, 100}},
        {"3,,;;  2", {2, 3}},
        {"5-7,6", {5, 6, 7}},
    };
    for (const auto& testCase : cases) {
        const auto ids = ProfinetVLANSelection::parse(testCase.text);
        ASSERT_TRUE(ids) << testCase.text;
        EXPECT_EQ(*ids, testCase.ids) << testCase.text;
    }
}

TEST(ProfinetVLANSelection, NamesTheFirstBadToken) {
    struct Case {
        const char* text;
        const char* token;
    };
    // Blanks split tokens, so "10 - 20" yields a good 10 and then a lone "-", which is reported.
    const Case cases[] = {
        {"0", "0"},       {"4095", "4095"},   {"20-10", "20-10"},
        {"10-", "10-"},   {"-10", "-10"},     {"1-2-3", "1-2-3"},
        {"abc", "abc"},   {"10 - 20", "-"},   {"5, 0-3, abc", "0-3"},
        {"-0", "-0"},     {"70000", "70000"}, {"1-4095", "1-4095"},
        {"all,5", "all"}, {"**", "**"},
    };
    for (const auto& testCase : cases) {
        const auto ids = ProfinetVLANSelection::parse(testCase.text);
        ASSERT_FALSE(ids) << testCase.text;
        EXPECT_EQ(ids.error(), ProfinetScanSettingsError::invalidVLANToken(testCase.token))
            << testCase.text;
    }
}

TEST(ProfinetVLANSelection, WritesSortedIDs) {
    EXPECT_EQ(ProfinetVLANSelection::text({10, 3, 4}), "3, 4, 10");
    EXPECT_EQ(ProfinetVLANSelection::text({}), "");
    // Writing keeps duplicates; it is parse() that removes them.
    EXPECT_EQ(ProfinetVLANSelection::text({7, 7}), "7, 7");
    EXPECT_EQ(ProfinetVLANSelection::parse(ProfinetVLANSelection::text({100, 5, 4094})).value(),
              (std::vector<uint16_t>{5, 100, 4094}));
}

} // namespace
} // namespace profinet
