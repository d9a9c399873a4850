#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>

// The library's localized texts. Every key is its English text and is its own fallback, so a
// missing table or entry shows English. Tables are JSON objects (key → translation), one file
// per language, "l10n/<language>.json" in the library's data folder.
namespace profinet::L10n {

using Argument = std::variant<std::string, std::int64_t>;
using Table = std::map<std::string, std::string, std::less<>>;

/// The localized text for `key`; the comment only documents the key for translators.
std::string string(std::string_view key, std::string_view comment = {});

/// The localized text for `key` used as a format, with the arguments filled in.
std::string format(std::string_view key, std::initializer_list<Argument> arguments,
                   std::string_view comment = {});

/// Fills a printf-style format: "%@" takes a text, "%d"/"%ld"/"%u" an integer in decimal,
/// "%x"/"%X" in hexadecimal (flags "0", "-" and a width allowed, as in "%04X"), "%%" is a
/// percent sign, "%2$@" picks an argument by position. Arguments are values, never formats.
std::string formatted(std::string_view format, std::initializer_list<Argument> arguments);

/// The language of the user's environment ("de" for LANG=de_DE.UTF-8), "en" when none is set.
std::string preferredLanguage();

/// Replaces the table in use (for tests, or a language chosen at run time).
void useTable(Table table);

/// Reads a table file; an unreadable or malformed file gives an empty table.
Table loadTable(const std::filesystem::path& file);

} // namespace profinet::L10n
