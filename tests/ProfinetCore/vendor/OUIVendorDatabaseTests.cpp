#include "vendor/OUIVendorDatabase.hpp"

#include "support/Resources.hpp"
#include "tools/IEEEOUIRegistry.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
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

/// The registry listings the table is generated from, in the generator's order, read with the
/// generator's own reader; nothing when one cannot be read.
std::optional<std::vector<tools::RegistryEntry>> registryListings() {
    std::vector<tools::RegistryEntry> entries;
    for (const char* listing : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"}) {
        std::ifstream file(std::filesystem::path(QUILLMONT_IEEE_DATA_DIR) / listing,
                           std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        auto listed = tools::registryEntries(text);
        if (text.empty() || !listed) {
            return std::nullopt;
        }
        entries.insert(entries.end(), listed->begin(), listed->end());
    }
    return entries;
}

/// A MAC inside the block `prefix` (hexadecimal digits), its other digits `fill`.
std::string macInside(const std::string& prefix, char fill) {
    std::string digits = prefix + std::string(12 - prefix.size(), fill);
    std::string mac;
    for (std::size_t index = 0; index < digits.size(); index += 2) {
        mac += (index == 0 ? "" : ":") + digits.substr(index, 2);
    }
    return mac;
}

// The table generated from the IEEE registry answers, for blocks of every size, what the
// registry's own listings say: the owner of the longest listed block holding the MAC, where a
// later listing of a block wins. The expectations come from the listings the build read, not
// from one snapshot of them.
TEST(OUIVendorDatabase, GeneratedRegistryAnswersWhatTheListingsSay) {
    const Table table = Table::load(resources::dataDirectory() / OUIVendorDatabase::resourceName);
    ASSERT_GT(table.entryCount(), 40'000U) << "generated table missing or truncated";
    const auto entries = registryListings();
    ASSERT_TRUE(entries.has_value()) << "cannot read the listings in " << QUILLMONT_IEEE_DATA_DIR;

    std::map<std::string, std::string> owners;
    for (const auto& entry : *entries) {
        owners.insert_or_assign(entry.prefix, entry.organization);
    }
    const auto expectedOwner = [&](const std::string& mac) -> std::optional<std::string> {
        std::string digits;
        for (const char character : mac) {
            if (character != ':') {
                digits += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
            }
        }
        for (const std::size_t length : {9U, 7U, 6U}) {
            if (const auto found = owners.find(digits.substr(0, length)); found != owners.end()) {
                return found->second;
            }
        }
        return std::nullopt;
    };

    // Every 50th block of each size, and both ends of each: blocks of 36 bits inside the shared
    // 24-bit blocks of the authority included.
    std::map<std::size_t, std::vector<std::string>> prefixesBySize;
    for (const auto& [prefix, owner] : owners) {
        prefixesBySize[prefix.size()].push_back(prefix);
    }
    EXPECT_EQ(prefixesBySize.size(), 3U) << "blocks of 24, 28 and 36 bits";
    std::size_t checked = 0;
    for (const auto& [size, prefixes] : prefixesBySize) {
        for (std::size_t index = 0; index < prefixes.size(); ++index) {
            if (index % 50 != 0 && index + 1 != prefixes.size()) {
                continue;
            }
            for (const char fill : {'0', 'f'}) {
                const auto mac = macInside(prefixes[index], fill);
                EXPECT_EQ(table.vendorName(mac), expectedOwner(mac)) << mac;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000U);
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
    EXPECT_EQ(OUIVendorDatabase::vendorName("70:B3:D5:F2:F1:23"),
              seen.front()->vendorName("70:b3:d5:f2:f1:23"));
    EXPECT_TRUE(OUIVendorDatabase::vendorName("70:B3:D5:F2:F1:23").has_value());
}

} // namespace
} // namespace profinet
