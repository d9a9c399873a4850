/*
 * Checks the vendor directory, which turns a PROFINET vendor ID, a MAC address or both into a
 * vendor name and a symbol name. The first test pins the built-in tables, the second the OUI form
 * that the built-in OUI check relies on. The last two cover the lookup itself, from ID and MAC to
 * a name, and the ordered rules from a name to a symbol. The registry table is passed in as a
 * small parsed one, so the results do not depend on the generated registry file.
 */
#include "vendor/ProfinetVendorDirectory.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace directory = ProfinetVendorDirectory;
using OUIVendorDatabase::Table;

// The sizes are exact, so adding or removing an entry means changing the numbers here too.
TEST(ProfinetVendorDirectory, Tables) {
    EXPECT_EQ(directory::vendorNamesByID().size(), 13U);
    EXPECT_EQ(directory::vendorNamesByID().at(0x002A), "Siemens");
    EXPECT_EQ(directory::vendorNamesByID().at(0x0148), "Omron");
    EXPECT_EQ(directory::siemensOUIs().size(), 63U);
    EXPECT_TRUE(directory::siemensOUIs().contains("00:0E:8C"));
}

TEST(ProfinetVendorDirectory, NormalizedOUI) {
    const struct {
        std::string_view mac;
        std::optional<std::string> oui;
    } cases[] = {
        {"00:1b:1b:12:34:56", "00:1B:1B"}, {"00:1B:1B", "00:1B:1B"},
        {"::00::1b:1b", "00:1B:1B"},     // empty parts are dropped
        {"0:1b:1b:12:34:56", "0:1B:1B"}, // neither padded nor checked
        {"00:1b", std::nullopt},           {"00-1b-1b-12-34-56", std::nullopt},
    };
    // The address is split at colons and the first three non-empty parts are joined in upper case.
    // "00:1b" has two parts and the hyphenated form just one, so neither gives an OUI.
    for (const auto& testCase : cases) {
        EXPECT_EQ(directory::normalizedOUI(testCase.mac), testCase.oui) << testCase.mac;
    }
    EXPECT_TRUE(directory::isSiemensOUI("00:1b:1b:12:34:56"));
    // A part without its leading zero stays "0", and "0:1B:1B" does not match the stored
    // "00:1B:1B".
    EXPECT_FALSE(directory::isSiemensOUI("0:1b:1b:12:34:56"));
    EXPECT_FALSE(directory::isSiemensOUI("00-1b-1b-12-34-56"));
}

TEST(ProfinetVendorDirectory, VendorNameAndSymbol) {
    // A registry that knows one Siemens block but not 00:0E:8C, and one other vendor.
    const Table table = Table::parse("001B1B\tSiemens AG\n"
                                     "AC1F09\tMurrelektronik GmbH\n"
                                     "020000\tAbbott Diagnostics PLC Systems\n");
    // A known vendor ID decides alone: 0x002A wins although the table has another owner for
    // 02:00:00. With 0x9999 or no ID the MAC decides, first through the table and then through the
    // built-in OUI set.
    const struct {
        std::optional<std::uint16_t> vendorID;
        std::optional<std::string_view> mac;
        std::optional<std::string> name;
        std::string symbol;
    } cases[] = {
        {0x002A, "02:00:00:00:00:01", "Siemens", "memory"},
        {0x0106, "00:1b:1b:00:00:01", "Lenze", "settings"}, // fixed symbol, not the rules'
        {0x011D, std::nullopt, "WAGO", "toggle_on"},
        {0x0130, std::nullopt, "Hirschmann", "hub"},
        {0x013D, std::nullopt, "Turck", "sensors"},
        {0x0120, std::nullopt, "Beckhoff", "apps"},
        {0x9999, "00:1b:1b:00:00:01", "Siemens AG", "memory"},
        {0x9999, "00:0e:8c:00:00:01", "Siemens", "memory"}, // Siemens OUI the table lacks
        {std::nullopt, "ac:1f:09:00:00:01", "Murrelektronik GmbH", "cable"},
        {std::nullopt, "02:00:00:00:00:01", "Abbott Diagnostics PLC Systems", "medical_services"},
        {std::nullopt, "02:00:01:00:00:01", std::nullopt, "lan"},
        {0x9999, std::nullopt, std::nullopt, "lan"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(directory::vendorName(testCase.vendorID, testCase.mac, table), testCase.name)
            << testCase.mac.value_or("-");
        EXPECT_EQ(directory::vendorSymbolName(testCase.vendorID, testCase.mac, table),
                  testCase.symbol)
            << testCase.mac.value_or("-");
    }
}

// An absent name and an empty one differ: the first gives "lan", the second "domain", like a name
// that matches no rule.
TEST(ProfinetVendorDirectory, SymbolOfVendorNameFollowsRuleOrder) {
    const struct {
        std::optional<std::string_view> name;
        std::string_view symbol;
    } cases[] = {
        {std::nullopt, "lan"},
        {"", "domain"},
        {"Acme Holdings", "domain"},
        {"Siemens", "memory"},
        {"ABBOTT plc", "medical_services"}, // rule 1 before rule 3
        {"Bosch Rexroth AG", "memory"},     // listed in rules 3 and 4: rule 3 wins
        {"Pilz GmbH", "security"},
        {"STÖBER Antriebstechnik", "miscellaneous_services"},
        {"Eaton Corp", "bolt"},
        {"Phoenix Contact", "cable"},
        {"Moxa Inc.", "lan"},
        {"SICK AG", "gps_fixed"},
        {"Cognex Corporation", "photo_camera"},
        {"Bihl+Wiedemann", "apps"},
        {"Softing AG", "rss_feed"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(directory::symbolName(testCase.name), testCase.symbol)
            << testCase.name.value_or("(absent)");
    }
}

} // namespace
} // namespace profinet
