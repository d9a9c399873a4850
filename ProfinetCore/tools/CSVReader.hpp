#pragma once

#include <string>
#include <string_view>
#include <vector>

// A reader of comma-separated values as RFC 4180 defines them: records end with CR LF (a lone
// LF or CR is accepted too), a field in double quotes may hold commas, line breaks and doubled
// quotes. Where a file strays from the rule the reader stays lenient: a quote inside an unquoted
// field is an ordinary character, and text after a closing quote belongs to the field.
namespace profinet::tools {

using CSVRecord = std::vector<std::string>;

inline std::vector<CSVRecord> readCSV(std::string_view text) {
    std::vector<CSVRecord> records;
    CSVRecord record;
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    bool recordStarted = false;
    const auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        records.push_back(std::move(record));
        record.clear();
        recordStarted = false;
    };
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char character = text[position];
        if (quoted) {
            if (character != '"') {
                field += character;
            } else if (position + 1 < text.size() && text[position + 1] == '"') {
                field += '"';
                ++position;
            } else {
                quoted = false;
            }
            continue;
        }
        if (character == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            recordStarted = true;
        } else if (character == ',') {
            endField();
            recordStarted = true;
        } else if (character == '\r' || character == '\n') {
            if (character == '\r' && position + 1 < text.size() && text[position + 1] == '\n') {
                ++position;
            }
            // A blank line is no record.
            if (recordStarted) {
                endRecord();
            }
        } else {
            field += character;
            fieldStarted = true;
            recordStarted = true;
        }
    }
    // The last record may lack its line break, or a quote may never close.
    if (recordStarted) {
        endRecord();
    }
    return records;
}

} // namespace profinet::tools
