#pragma once

#include "tools/CSVReader.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns the IEEE registration authority's public CSV listings (MA-L, MA-M, MA-S and IAB, as
// Debian's ieee-data ships them) into the OUI table the library reads: one line per block,
// "PREFIX<TAB>Organization", sorted by prefix.
namespace profinet::tools {

struct RegistryEntry {
    std::string prefix;
    std::string organization;
    bool operator==(const RegistryEntry&) const = default;
};

namespace detail {

// Decodes one UTF-8 sequence at `position`; invalid bytes read as themselves (length 1).
inline char32_t decodeUTF8(std::string_view text, std::size_t position, std::size_t& length) {
    const auto byte = [&](std::size_t offset) {
        return static_cast<unsigned char>(text[position + offset]);
    };
    const unsigned char lead = byte(0);
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || position + length > text.size()) {
        length = 1;
        return lead;
    }
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t offset = 1; offset < length; ++offset) {
        if ((byte(offset) & 0xC0) != 0x80) {
            length = 1;
            return lead;
        }
        codePoint = (codePoint << 6) | (byte(offset) & 0x3F);
    }
    return codePoint;
}

// Blanks of any kind: the registry holds tabs, no-break spaces, en spaces and ideographic
// spaces inside and around names.
inline bool isBlank(char32_t codePoint) {
    return codePoint <= 0x20 || codePoint == 0x7F || codePoint == 0x85 || codePoint == 0xA0 ||
           codePoint == 0x1680 || (codePoint >= 0x2000 && codePoint <= 0x200A) ||
           codePoint == 0x2028 || codePoint == 0x2029 || codePoint == 0x202F ||
           codePoint == 0x205F || codePoint == 0x3000;
}

// Invisible marks that only disturb comparisons and column layouts: zero-width spaces and
// joiners, direction marks and embeddings, the byte order mark.
inline bool isInvisibleMark(char32_t codePoint) {
    return (codePoint >= 0x200B && codePoint <= 0x200F) ||
           (codePoint >= 0x202A && codePoint <= 0x202E) || codePoint == 0x2060 ||
           codePoint == 0xFEFF;
}

inline bool isHexadecimalDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
}

} // namespace detail

/// The name with every run of blanks (tabs and line breaks included) made one space, invisible
/// marks removed, and nothing blank at either end. Quotes that belong to the name stay.
inline std::string cleanedOrganizationName(std::string_view name) {
    std::string cleaned;
    bool pendingSpace = false;
    for (std::size_t position = 0; position < name.size();) {
        std::size_t length = 1;
        const char32_t codePoint = detail::decodeUTF8(name, position, length);
        if (detail::isBlank(codePoint)) {
            pendingSpace = !cleaned.empty();
        } else if (!detail::isInvisibleMark(codePoint)) {
            if (pendingSpace) {
                cleaned += ' ';
                pendingSpace = false;
            }
            cleaned.append(name.substr(position, length));
        }
        position += length;
    }
    return cleaned;
}

/// The blocks of one registry listing. Columns are found by their headings "Assignment" and
/// "Organization Name"; assignments must be 6 (MA-L), 7 (MA-M) or 9 (MA-S, IAB) hexadecimal
/// digits. Nothing when the headings are missing.
inline std::optional<std::vector<RegistryEntry>> registryEntries(std::string_view csvText) {
    const auto records = readCSV(csvText);
    if (records.empty()) {
        return std::nullopt;
    }
    const auto& heading = records.front();
    const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
        const auto found = std::find_if(heading.begin(), heading.end(), [&](const auto& title) {
            return cleanedOrganizationName(title) == name;
        });
        if (found == heading.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(found - heading.begin());
    };
    const auto assignmentColumn = column("Assignment");
    const auto nameColumn = column("Organization Name");
    if (!assignmentColumn || !nameColumn) {
        return std::nullopt;
    }
    std::vector<RegistryEntry> entries;
    entries.reserve(records.size());
    for (std::size_t index = 1; index < records.size(); ++index) {
        const auto& record = records[index];
        if (record.size() <= std::max(*assignmentColumn, *nameColumn)) {
            continue;
        }
        std::string prefix = cleanedOrganizationName(record[*assignmentColumn]);
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](char character) {
            return character >= 'a' && character <= 'f' ? char(character - 'a' + 'A') : character;
        });
        const bool validPrefix =
            (prefix.size() == 6 || prefix.size() == 7 || prefix.size() == 9) &&
            std::all_of(prefix.begin(), prefix.end(), detail::isHexadecimalDigit);
        std::string organization = cleanedOrganizationName(record[*nameColumn]);
        if (validPrefix && !organization.empty()) {
            entries.push_back({std::move(prefix), std::move(organization)});
        }
    }
    return entries;
}

/// The table text: one "PREFIX<TAB>Organization" line per prefix, sorted by prefix; where a
/// prefix is listed twice the later listing wins.
inline std::string tableText(const std::vector<RegistryEntry>& entries) {
    std::map<std::string_view, std::string_view> table;
    for (const auto& entry : entries) {
        table.insert_or_assign(entry.prefix, entry.organization);
    }
    std::string text;
    for (const auto& [prefix, organization] : table) {
        text.append(prefix).append(1, '\t').append(organization).append(1, '\n');
    }
    return text;
}

} // namespace profinet::tools
