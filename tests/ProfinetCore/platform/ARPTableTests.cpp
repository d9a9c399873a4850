/*
 * Feeds ARP table text to parseARPTable, single addresses to normalizedARPMACAddress and a
 * temporary file to systemARPNeighbors, and checks which neighbours come back. The sample table
 * serves both the adapter filter test and the file test, so a changed row can alter what both
 * expect.
 */
#include "platform/linux/ProfinetLocalARPTable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace profinet {
namespace {

// /proc/net/arp as the kernel writes it (net/ipv4/arp.c: "%-16s 0x%-10x0x%-10x%-17s     %-8s
// %s"). Flags: 0x2 ATF_COM (resolved), 0x4 ATF_PERM (static), 0x0 incomplete.
constexpr std::string_view table =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "10.0.0.5         0x1         0x2         00:1b:1b:0a:0b:0c     *        eth0\n"
    "10.0.0.7         0x1         0x6         02:00:00:AA:BB:CC     *        eth0\n"
    "10.0.0.9         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "10.0.0.11        0x1         0x0         02:00:00:00:00:11     *        eth0\n"
    "10.0.0.12        0x1         0x2         02:00:00:00:00:12     *        eth0.100\n"
    "10.0.0.13        0x1         0x2         02:00:00:00:00:13     *        eth01\n"
    "192.168.9.1      0x1         0x2         02:00:00:00:00:99     *        wlan0\n"
    "10.0.0.255       0x1         0x6         ff:ff:ff:ff:ff:ff     *        eth0\n";

// Builds an expected record. The adapter is fixed to eth0, and the MAC must be given in lower case
// because it is compared with the parser's output, which turns AA:BB:CC into aa:bb:cc.
ProfinetDCPDevice neighbour(std::string mac, std::string ip) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "eth0";
    device.ipAddress = std::move(ip);
    device.discoverySources = {ProfinetDCPDiscoverySource::arp};
    return device;
}

TEST(LocalARPTable, KeepsCompleteEntriesOfTheAdapter) {
    // The Siemens OUI ranks 00:1b:1b first; incomplete, broadcast and foreign entries are gone.
    EXPECT_EQ(parseARPTable(table, "eth0"),
              (std::vector{neighbour("00:1b:1b:0a:0b:0c", "10.0.0.5"),
                           neighbour("02:00:00:aa:bb:cc", "10.0.0.7")}));
    // The name must match in full: "eth" is a prefix of eth0 and eth01, yet selects neither.
    EXPECT_EQ(parseARPTable(table, "eth"), std::vector<ProfinetDCPDevice>{});
    // Asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(parseARPTable(table, "eth0.100").size(), 1U);
    EXPECT_EQ(parseARPTable(table, "eth0.100")[0].interfaceName, "eth0.100");
}

TEST(LocalARPTable, SkipsMalformedLines) {
    const std::string_view lines =
        "fe80::1          0x1         0x2         02:00:00:00:00:01     *        eth0\n"
        "plc-1            0x1         0x2         02:00:00:00:00:02     *        eth0\n"
        "10.0.0.3         0x1         0x2         02:00:00:00:00:03     *\n"
        "10.0.0.4         0x1         0x2         02:00:00:00:00:04     *        eth0   extra\n"
        "10.0.0.5         0x1         garbage     02:00:00:00:00:05     *        eth0\n"
        "\r\n\f\v"
        "10.0.0.6\t0x1\t0x2\t02:00:00:00:00:06\t*\teth0";
    EXPECT_EQ(parseARPTable(lines, "eth0"),
              std::vector{neighbour("02:00:00:00:00:06", "10.0.0.6")});
}

TEST(LocalARPTable, LaterLineForTheSameMACWins) {
    const std::string_view lines =
        "10.0.0.1         0x1         0x2         02:00:00:00:00:01     *        eth0\n"
        "10.0.0.2         0x1         0x2         02:00:00:00:00:01     *        eth0\n";
    EXPECT_EQ(parseARPTable(lines, "eth0"),
              std::vector{neighbour("02:00:00:00:00:01", "10.0.0.2")});
}

// A valid address has six groups of one or two hex digits; "a" becomes "0a". All zeros and
// broadcast are well formed but still give no value.
TEST(LocalARPTable, NormalizedMACAddress) {
    const struct {
        std::string_view text;
        std::optional<std::string> canonical;
    } cases[] = {
        {"0:1b:1b:a:b:c", "00:1b:1b:0a:0b:0c"},
        {"00:1B:1B:0A:0B:0C", "00:1b:1b:0a:0b:0c"},
        {"(incomplete)", std::nullopt},
        {"00:1b:1b:0a:0b", std::nullopt},
        {"00:1b:1b:0a:0b:0c:0d", std::nullopt},
        {"00:1b::0a:0b:0c", std::nullopt},
        {"00:1b:1b:0a:0b:00c", std::nullopt},
        {"00:1b:1b:0a:0b:0g", std::nullopt},
        {"00:00:00:00:00:00", std::nullopt},
        {"ff:ff:ff:ff:ff:ff", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(normalizedARPMACAddress(testCase.text), testCase.canonical) << testCase.text;
    }
}

TEST(LocalARPTable, ReadsTheTableFile) {
    const auto directory = std::filesystem::temp_directory_path();
    const auto file = directory / ("arp-table-" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of this statement, so the text is on disk before it is
    // read.
    std::ofstream(file, std::ios::binary) << table;
    EXPECT_EQ(systemARPNeighbors("eth0", file).size(), 2U);

    // The stray byte is also a seventh field, which alone would cost just this row and leave two
    // neighbours. The empty result shows that the whole file is rejected.
    std::ofstream(file, std::ios::binary | std::ios::app)
        << "10.0.0.8 0x1 0x2 02:00:00:00:00:08 * eth0 \xFF\n";
    EXPECT_TRUE(systemARPNeighbors("eth0", file).empty()); // not UTF-8

    std::filesystem::remove(file);
    // A file that does not exist gives an empty list.
    EXPECT_TRUE(systemARPNeighbors("eth0", file).empty());
}

} // namespace
} // namespace profinet
