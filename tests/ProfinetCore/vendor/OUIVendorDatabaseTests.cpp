#include "vendor/OUIVendorDatabase.hpp"

#include "support/Resources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace profinet {
namespace {

using OUIVendorDatabase::Table;

TEST(OUIVendorDatabase, LongestRegisteredPrefixWins) {
    const Table table = Table::parse("001B1B\tSiemens AG\n"
                                     "741AE0\tIEEE Registration Authority\n"
                                     "741AE09\tMedium Block Owner\n"
                                     "741AE09AB\tSmall Block Owner\n");
    const struct {
        std::string_view mac;
        std::optional<std::string> vendor;
    } cases[] = {
        {"00:1b:1b:01:02:03", "Siemens AG"},
        {"741AE09AB123", "Small Block Owner"},
        {"74-1A-E0-9A-B1-23", "Small Block Owner"},  // separators of any kind vanish
        {"74:1a:e0:9a:c1:23", "Medium Block Owner"}, // outside the 9-digit block
        {"74:1a:e0:8a:b1:23", "IEEE Registration Authority"},
        {"74:1a:e", std::nullopt}, // fewer than six digits
        {"02:00:00:00:00:01", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(table.vendorName(testCase.mac), testCase.vendor) << testCase.mac;
    }
}

TEST(OUIVendorDatabase, ReadsLinesAsWritten) {
    const Table table = Table::parse("AAAAAA\tFirst\r\n"
                                     "BBBBBB\t  Spaced \tName \r"
                                     "no tab here\n"
                                     "\tNo prefix\n"
                                     "CCCCCC\t\n"
                                     "DDDDDD\tLine separator\u2028"
                                     "AAAAAA\tReplaced\n"
                                     "eeeeee\tLower case\n"
                                     "FFFFFF\tLast line without break");
    EXPECT_EQ(table.entryCount(), 5U);
    EXPECT_EQ(table.vendorName("aa:aa:aa:00:00:00"), "Replaced");
    EXPECT_EQ(table.vendorName("bb:bb:bb:00:00:00"), "  Spaced \tName ");
    EXPECT_EQ(table.vendorName("dd:dd:dd:00:00:00"), "Line separator");
    EXPECT_EQ(table.vendorName("ff:ff:ff:00:00:00"), "Last line without break");
    // Loaded, but a lookup always asks with upper-case digits.
    EXPECT_EQ(table.vendorName("ee:ee:ee:00:00:00"), std::nullopt);
}

TEST(OUIVendorDatabase, MissingOrMalformedFileGivesEmptyTable) {
    EXPECT_EQ(Table::load("/nonexistent/IEEEOUI.txt").entryCount(), 0U);

    const auto file = std::filesystem::temp_directory_path() / "oui-not-utf8.txt";
    std::ofstream(file, std::ios::binary) << "001B1B\tSiemens \xFF\xFE AG\n";
    EXPECT_EQ(Table::load(file).entryCount(), 0U);
    std::filesystem::remove(file);
}

// The table generated from the IEEE registry holds every block size, and a small block inside
// one of the authority's shared blocks names its own owner.
TEST(OUIVendorDatabase, GeneratedRegistryResolvesBlocksOfEverySize) {
    const Table table = Table::load(resources::dataDirectory() / OUIVendorDatabase::resourceName);
    ASSERT_GT(table.entryCount(), 40'000U) << "generated table missing or truncated";

    const struct {
        std::string_view mac;
        std::string_view vendor;
    } cases[] = {
        // MA-L
        {"00:1b:1b:aa:bb:cc", "Siemens AG,"},
        {"00:0e:8c:00:00:01", "Siemens AG"},
        // MA-S inside the shared blocks 70:B3:D5 and 8C:1F:64
        {"70:b3:d5:f2:f1:23", "TELEPLATFORMS"},
        {"8c:1f:64:c5:71:00", "Strategic Robotic Systems"},
        {"8c:1f:64:00:10:00", "IEEE Registration Authority"}, // 8C1F64001 is not assigned
        // IAB inside 00:50:C2
        {"00:50:c2:7d:51:00", "DEUTA-WERKE GmbH"},
        // MA-M
        {"74:1a:e0:91:00:00", "Private"},
        {"20:85:93:b0:00:01", "IOG Products LLC"},
        {"d4:61:37:1f:00:00", "Shenzhen smart-core technology co.,ltd."},
        {"d4:61:37:4f:00:00", "IEEE Registration Authority"}, // D461374 is not assigned
        // Names cleaned by the generator: zero-width space, trailing tab, ideographic spaces
        {"48:bc:a6:00:00:01", "ASUNG TECHNO CO.,Ltd"},
        {"90:12:34:00:00:01", "Shenzhen YOUHUA Technology Co., Ltd"},
        {"70:b3:d5:d6:70:00", "ALPHA Corporation"},
        {"00:1e:fc:00:00:01", "JSC \"MASSA-K\""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(table.vendorName(testCase.mac), testCase.vendor) << testCase.mac;
    }
}

TEST(OUIVendorDatabase, SharedTableIsBuiltOnceForConcurrentCallers) {
    std::vector<const Table*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&, index] { seen[index] = &OUIVendorDatabase::sharedTable(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* table : seen) {
        EXPECT_EQ(table, seen.front());
    }
    EXPECT_EQ(OUIVendorDatabase::entryCount(), seen.front()->entryCount());
    EXPECT_EQ(OUIVendorDatabase::vendorName("70:B3:D5:F2:F1:23"), "TELEPLATFORMS");
}

} // namespace
} // namespace profinet
