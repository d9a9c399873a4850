#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The public IEEE registry of MAC address blocks: who owns a MAC, found by the longest
// registered prefix (MA-S and IAB blocks of 36 bits, MA-M of 28 bits, MA-L of 24 bits).
namespace profinet::OUIVendorDatabase {

/// Name of the table file in the library's data folder.
inline constexpr std::string_view resourceName = "IEEEOUI.txt";

/// One loaded registry: upper-case hexadecimal prefix (6, 7 or 9 digits) to vendor name.
class Table {
public:
    /// Reads "PREFIX<TAB>Name" lines (any line terminator); lines without a TAB or with an
    /// empty side are skipped, and a repeated prefix keeps its last name.
    static Table parse(std::string_view text);

    /// Reads a table file; a missing, unreadable or non-UTF-8 file gives an empty table.
    static Table load(const std::filesystem::path& file);

    /// The vendor of a MAC written with any separators: the 9-digit block first, then the
    /// 7-digit and the 6-digit one. Nothing below six hexadecimal digits.
    std::optional<std::string> vendorName(std::string_view macAddress) const;

    std::size_t entryCount() const { return entries.size(); }

private:
    std::unordered_map<std::string, std::string> entries;
};

/// The process's table, read from the library's data folder on first use (once, also when
/// several threads ask at the same time) and immutable afterwards.
const Table& sharedTable();

/// sharedTable().vendorName(macAddress).
std::optional<std::string> vendorName(std::string_view macAddress);

/// sharedTable().entryCount().
std::size_t entryCount();

} // namespace profinet::OUIVendorDatabase
