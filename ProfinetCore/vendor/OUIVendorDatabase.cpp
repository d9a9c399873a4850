/*
 * Loads the table of registered MAC prefixes from a text file and finds the vendor of an address
 * in it. The text is checked for valid UTF-8, split into lines and stored by prefix; a lookup
 * reduces the address to upper-case hexadecimal digits and tries prefixes from long to short. The
 * free functions ask one table shared by the whole process, which stays empty if its one load
 * fails.
 */
#include "vendor/OUIVendorDatabase.hpp"

#include "support/Resources.hpp"
#include "text/Text.hpp"

#include <array>
#include <fstream>
#include <sstream>

namespace profinet::OUIVendorDatabase {

namespace {

// The registry holds about 46,000 blocks; reserving once keeps the one-time load free of rehashes.
constexpr std::size_t expectedEntryCount = 55'000;

// Length of the line terminator starting at `position` (LF, CR, CR LF, U+2028, U+2029), or 0.
std::size_t terminatorLength(std::string_view text, std::size_t position) {
    // position must lie inside the text; the range checks below cover just the bytes after it.
    const char character = text[position];
    if (character == '\n') {
        return 1;
    }
    if (character == '\r') {
        return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    }
    if (character == '\xE2' && position + 2 < text.size() && text[position + 1] == '\x80' &&
        (text[position + 2] == '\xA8' || text[position + 2] == '\xA9')) {
        return 3;
    }
    return 0;
}

// The result 0 marks a character that is no hexadecimal digit; the digit '0' comes back as the
// character 0x30, so the two stay apart.
char upperHexadecimalDigit(char character) {
    if (character >= 'a' && character <= 'f') {
        return char(character - 'a' + 'A');
    }
    if ((character >= '0' && character <= '9') || (character >= 'A' && character <= 'F')) {
        return character;
    }
    return 0;
}

} // namespace

Table Table::parse(std::string_view text) {
    Table table;
    table.entries.reserve(expectedEntryCount);
    const auto addLine = [&](std::string_view line) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size()) {
            return;
        }
        // Prefixes are stored as written while lookups ask in upper case, so the letters of a
        // prefix must be upper case in the file.
        table.entries.insert_or_assign(std::string(line.substr(0, tab)),
                                       std::string(line.substr(tab + 1)));
    };
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t terminator = terminatorLength(text, position);
        if (terminator == 0) {
            ++position;
            continue;
        }
        addLine(text.substr(lineStart, position - lineStart));
        position += terminator;
        lineStart = position;
    }
    // The last line may lack a terminator. After a final terminator this is an empty line, which
    // has no TAB and is skipped.
    addLine(text.substr(lineStart));
    return table;
}

Table Table::load(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return {};
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    const std::string text = std::move(contents).str();
    // Text that differs from its validated form held invalid bytes, and then the whole file is
    // refused instead of single lines.
    if (text::validUTF8(text) != text) {
        return {};
    }
    return parse(text);
}

std::optional<std::string> Table::vendorName(std::string_view macAddress) const {
    std::string digits;
    for (const char character : macAddress) {
        // Nine digits are enough for the longest prefix: "00-1b-1b-12-34-56" becomes "001B1B123",
        // which is looked up as "001B1B123", "001B1B1" and "001B1B".
        if (const char digit = upperHexadecimalDigit(character); digit != 0 && digits.size() < 9) {
            digits += digit;
        }
    }
    // The longer, more specific registration wins over the block it lies in.
    for (const std::size_t length : std::array<std::size_t, 3>{9, 7, 6}) {
        if (digits.size() < length) {
            continue;
        }
        const auto entry = entries.find(digits.substr(0, length));
        if (entry != entries.end()) {
            return entry->second;
        }
    }
    return std::nullopt;
}

const Table& sharedTable() {
    static const Table table = Table::load(resources::dataDirectory() / resourceName);
    return table;
}

std::optional<std::string> vendorName(std::string_view macAddress) {
    return sharedTable().vendorName(macAddress);
}

std::size_t entryCount() {
    return sharedTable().entryCount();
}

} // namespace profinet::OUIVendorDatabase
