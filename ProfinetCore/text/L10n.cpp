/*
 * Looks up translations in one process-wide table and fills their placeholders with arguments. The
 * table is loaded from the file for the user's language on the first lookup, unless one was
 * installed before that. Lookups take a shared pointer to the table under a mutex and search it
 * after the lock is released. A found translation, or the key itself, then serves as plain text or
 * as the format for the placeholder scanner.
 */
#include "text/L10n.hpp"

#include "json/Json.hpp"
#include "support/Resources.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace profinet::L10n {

namespace {

std::mutex tableMutex;
std::shared_ptr<const Table> activeTable;

std::shared_ptr<const Table> currentTable() {
    std::lock_guard lock(tableMutex);
    // The lock is held through the load, so threads racing for the first lookup read the file
    // once. A file that can't be read still gives a non-null, empty table, so it isn't tried
    // again.
    if (!activeTable) {
        const auto file = resources::dataDirectory() / "l10n" / (preferredLanguage() + ".json");
        activeTable = std::make_shared<const Table>(loadTable(file));
    }
    return activeTable;
}

std::string lookup(std::string_view key) {
    // This copy of the pointer keeps the table alive if useTable replaces it during the search.
    const auto table = currentTable();
    const auto entry = table->find(key);
    return entry == table->end() ? std::string(key) : entry->second;
}

std::string integerText(std::int64_t value, char conversion) {
    std::ostringstream stream;
    if (conversion == 'x' || conversion == 'X') {
        // Hexadecimal shows the full 64-bit pattern, so -1 becomes sixteen f digits.
        stream << (conversion == 'X' ? std::uppercase : std::nouppercase) << std::hex
               << static_cast<std::uint64_t>(value);
    } else if (conversion == 'u') {
        stream << static_cast<std::uint64_t>(value);
    } else {
        stream << value;
    }
    return stream.str();
}

// The argument's own type decides first: a text is returned as it is even for "%d", and an integer
// under "%@" prints in decimal.
std::string argumentText(const Argument& argument, char conversion) {
    if (const auto* text = std::get_if<std::string>(&argument)) {
        return *text;
    }
    return integerText(std::get<std::int64_t>(argument), conversion);
}

std::string padded(std::string text, std::size_t width, bool zeroFill, bool leftAlign) {
    if (text.size() >= width) {
        return text;
    }
    const std::size_t fill = width - text.size();
    if (leftAlign) {
        return text + std::string(fill, ' ');
    }
    if (zeroFill) {
        // Zeros go after a minus sign: "-5" at width 4 becomes "-005".
        const std::size_t signLength = !text.empty() && text.front() == '-' ? 1 : 0;
        return text.insert(signLength, std::string(fill, '0'));
    }
    return std::string(fill, ' ') + text;
}

} // namespace

std::string string(std::string_view key, std::string_view) { return lookup(key); }

std::string format(std::string_view key, std::initializer_list<Argument> arguments,
                   std::string_view) {
    return formatted(lookup(key), arguments);
}

std::string formatted(std::string_view format, std::initializer_list<Argument> arguments) {
    const std::vector<Argument> values(arguments);
    std::string result;
    std::size_t nextArgument = 0;
    std::size_t position = 0;
    while (position < format.size()) {
        const char character = format[position];
        // A lone percent sign at the very end is copied as text.
        if (character != '%' || position + 1 >= format.size()) {
            result += character;
            ++position;
            continue;
        }
        std::size_t cursor = position + 1;
        if (format[cursor] == '%') {
            result += '%';
            position = cursor + 1;
            continue;
        }
        // %[n$][flags][width][length]conversion
        std::size_t argumentIndex = nextArgument;
        std::size_t digitsEnd = cursor;
        while (digitsEnd < format.size() && std::isdigit(static_cast<unsigned char>(format[digitsEnd]))) {
            ++digitsEnd;
        }
        // Digits count as a position only when "$" follows. Otherwise the cursor stays put and
        // they are read again below, so "%04X" yields the flag 0 and width 4.
        if (digitsEnd < format.size() && format[digitsEnd] == '$' && digitsEnd > cursor) {
            // Positions start at 1, so "%2$@" picks index 1. Numbered placeholders leave
            // nextArgument alone, which lets a translation reorder its arguments.
            argumentIndex = std::stoul(std::string(format.substr(cursor, digitsEnd - cursor))) - 1;
            cursor = digitsEnd + 1;
        } else {
            ++nextArgument;
        }
        bool zeroFill = false;
        bool leftAlign = false;
        while (cursor < format.size() && (format[cursor] == '0' || format[cursor] == '-')) {
            zeroFill = zeroFill || format[cursor] == '0';
            leftAlign = leftAlign || format[cursor] == '-';
            ++cursor;
        }
        std::size_t width = 0;
        while (cursor < format.size() && std::isdigit(static_cast<unsigned char>(format[cursor]))) {
            width = width * 10 + std::size_t(format[cursor] - '0');
            ++cursor;
        }
        while (cursor < format.size() && (format[cursor] == 'l' || format[cursor] == 'h' ||
                                          format[cursor] == 'q' || format[cursor] == 'z')) {
            // Length letters are skipped because integers are held as 64 bits anyway.
            ++cursor;
        }
        if (cursor >= format.size() ||
            std::string_view("@dDiuUxXs").find(format[cursor]) == std::string_view::npos) {
            // Not a conversion this formatter knows: keep the text as written.
            result.append(format.substr(position, cursor - position));
            position = cursor;
            if (argumentIndex + 1 == nextArgument) {
                // Gives the argument back: in "50% of %d" the first percent sign is plain text,
                // and "%d" still takes argument 0.
                --nextArgument;
            }
            continue;
        }
        const char conversion = format[cursor];
        // A placeholder without an argument becomes empty text, still padded to its width.
        std::string text = argumentIndex < values.size()
                               ? argumentText(values[argumentIndex], conversion)
                               : std::string();
        result += padded(std::move(text), width, zeroFill && !leftAlign, leftAlign);
        position = cursor + 1;
    }
    return result;
}

std::string preferredLanguage() {
    // The first variable that is set and not empty decides; later ones aren't consulted.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string language(value);
        // Cuts at the first separator, so the list "de:en" gives "de" and "C.UTF-8" gives "C",
        // which maps to English below.
        language = language.substr(0, language.find_first_of(":_.@"));
        if (language.empty() || language == "C" || language == "POSIX") {
            return "en";
        }
        return language;
    }
    return "en";
}

void useTable(Table table) {
    std::lock_guard lock(tableMutex);
    activeTable = std::make_shared<const Table>(std::move(table));
}

Table loadTable(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) {
        return {};
    }
    std::stringstream contents;
    contents << stream.rdbuf();
    const auto parsed = json::parse(contents.str());
    Table table;
    if (!parsed || !parsed->is_object()) {
        return table;
    }
    for (const auto& [key, value] : parsed->items()) {
        // Entries that aren't strings are left out, so their keys fall back to the key text.
        if (value.is_string()) {
            table.emplace(key, value.get<std::string>());
        }
    }
    return table;
}

} // namespace profinet::L10n
