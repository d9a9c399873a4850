/*
 * Checks the steps from a vendor registry listing to a lookup table: splitting CSV text into
 * records, cleaning organization names, picking the usable entries and writing them sorted. Each
 * step is tested alone on small text samples. Faulty rows are dropped one by one, while a wrong
 * header rejects the whole listing.
 */
#include "tools/IEEEOUIRegistry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace profinet::tools {
namespace {

using ::testing::ElementsAre;

TEST(CSVReader, FollowsRFC4180Quoting) {
    const auto records = readCSV("a,b,c\r\n"
                                 "\"quoted, with comma\",\"doubled \"\"quote\"\"\",plain\r\n"
                                 "\"line\r\nbreak\",,\"\"\r\n"
                                 "\r\n"
                                 "last,without,break");
    // The blank line gives no record, and the last one counts without a line break. A break inside
    // quotes belongs to the field, so the third record spans two lines.
    ASSERT_EQ(records.size(), 4U);
    EXPECT_THAT(records[0], ElementsAre("a", "b", "c"));
    EXPECT_THAT(records[1], ElementsAre("quoted, with comma", "doubled \"quote\"", "plain"));
    EXPECT_THAT(records[2], ElementsAre("line\r\nbreak", "", ""));
    EXPECT_THAT(records[3], ElementsAre("last", "without", "break"));
}

TEST(CSVReader, ToleratesStrayQuotes) {
    const auto records = readCSV("JSC \"MASSA-K\",x\n\"closed\" tail,\"never closed\n");
    ASSERT_EQ(records.size(), 2U);
    EXPECT_THAT(records[0], ElementsAre("JSC \"MASSA-K\"", "x"));
    // Text after a closing quote is appended to the field. A quote that is never closed takes
    // everything up to the end of the input, including the line break.
    EXPECT_THAT(records[1], ElementsAre("closed tail", "never closed\n"));
}

TEST(IEEEOUIRegistry, CleansOrganizationNames) {
    const struct {
        std::string_view raw;
        std::string_view cleaned;
    } cases[] = {
        {"Shenzhen YOUHUA Technology Co., Ltd\t", "Shenzhen YOUHUA Technology Co., Ltd"},
        {"\t FUJIFILM Healthcare Corporation", "FUJIFILM Healthcare Corporation"},
        {"Kunshan SVL Electric  Co.,Ltd", "Kunshan SVL Electric Co.,Ltd"},
        {"Sichuan\u00A0AI-Link\u00A0Technology", "Sichuan AI-Link Technology"},
        {"Toray\u3000Medical\u3000Co.,Ltd", "Toray Medical Co.,Ltd"},
        {"\u200BASUNG TECHNO CO.,Ltd", "ASUNG TECHNO CO.,Ltd"},
        {"Gilbarco Veeder-Root  \u200E", "Gilbarco Veeder-Root"},
        {"Labman\r\nAutomation", "Labman Automation"},
        {"OOO \"NTK \"IMOS\"", "OOO \"NTK \"IMOS\""},
        {"Stöber Antriebstechnik", "Stöber Antriebstechnik"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(cleanedOrganizationName(testCase.raw), testCase.cleaned);
    }
}

// The four listings share one layout; the assignment length tells the block size.
TEST(IEEEOUIRegistry, ReadsEveryRegistryLayout) {
    // Six, seven and nine digits are accepted, and lower case becomes upper case. The last three
    // rows are dropped: five digits, a letter that is not hexadecimal, and a name of spaces only.
    const auto entries = registryEntries(
        "Registry,Assignment,Organization Name,Organization Address\r\n"
        "MA-L,001B1B,\"Siemens AG,\",I IA SC MF-K PE 3 76187 Karlsruhe  DE  \r\n"
        "MA-M,303D51B,Labman Automation,\"Labman Automation Ltd\nSeamer Hill GB \"\r\n"
        "MA-S,70b3d5f2f,TELEPLATFORMS,\"Polbina st., 3/1 Moscow  RU 109388 \"\r\n"
        "IAB,0050C27D5,DEUTA-WERKE GmbH,Paffrather Strasse 140 DE 51465 \r\n"
        "MA-L,12345,Too Short,\r\n"
        "MA-L,00GG00,Not Hexadecimal,\r\n"
        "MA-L,ABCDEF,   ,\r\n");
    ASSERT_TRUE(entries);
    EXPECT_THAT(*entries, ElementsAre(RegistryEntry{"001B1B", "Siemens AG,"},
                                      RegistryEntry{"303D51B", "Labman Automation"},
                                      RegistryEntry{"70B3D5F2F", "TELEPLATFORMS"},
                                      RegistryEntry{"0050C27D5", "DEUTA-WERKE GmbH"}));
    // The columns "Assignment" and "Organization Name" are missing here, so there is no result at
    // all, rather than an empty list.
    EXPECT_FALSE(registryEntries("Registry,Prefix,Name\r\nMA-L,001B1B,Siemens\r\n"));
}

TEST(IEEEOUIRegistry, WritesSortedTableWhereLaterListingsWin) {
    // 080030 occurs twice and the later name replaces the earlier one. Each line is assignment,
    // tab, name and line break, sorted by assignment, so 001B1B moves to the front.
    const std::string text = tableText(
        {{"080030", "NETWORK RESEARCH CORPORATION"}, {"001B1B", "Siemens AG"}, {"080030", "CERN"}});
    EXPECT_EQ(text, "001B1B\tSiemens AG\n080030\tCERN\n");
}

} // namespace
} // namespace profinet::tools
