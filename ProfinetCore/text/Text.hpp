#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text rules every record relies on, in one place. Texts are UTF-8; bytes that are not
// valid UTF-8 (device texts may hold anything) are kept as they are and never treated as
// white space.
namespace profinet::text {

/// True for Unicode white space and line breaks: the space separators (Zs), U+2028, U+2029,
/// U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t codePoint);

/// The text without white space and line breaks at both ends, nothing else removed.
std::string trimmed(std::string_view text);

/// The trimmed text, or nothing when the text is absent or trims to nothing.
std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text);
std::optional<std::string> trimmedNonEmpty(std::string_view text);
inline std::optional<std::string> trimmedNonEmpty(const std::string& text) {
    return trimmedNonEmpty(std::string_view(text));
}
inline std::optional<std::string> trimmedNonEmpty(const char* text) {
    return trimmedNonEmpty(std::string_view(text));
}

/// The parts between white space, line breaks and the ASCII characters of `separators`,
/// empty parts skipped.
std::vector<std::string> tokens(std::string_view text, std::string_view separators);

/// The pieces of `text` between separators, empty pieces left out, as views into `text`.
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator);

/// The parts in order with `separator` between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

/// True when the text trims to nothing.
bool isBlank(std::string_view text);

/// Full Unicode lower-case mapping, independent of the user's locale ("İ" becomes "i̇").
std::string lowercased(std::string_view text);

/// Full Unicode lower-case mapping with the user's locale rules.
std::string localizedLowercased(std::string_view text);

/// Plain ASCII lower-casing, for MAC addresses and hexadecimal texts.
std::string asciiLowercased(std::string_view text);

/// Full Unicode upper-case mapping, independent of the user's locale.
std::string uppercased(std::string_view text);

/// Equal as Unicode texts: canonically equivalent sequences ("é" precomposed or as e + U+0301)
/// are equal.
bool canonicallyEqual(std::string_view left, std::string_view right);

/// Equal ignoring letter case (full case folding) and canonical differences.
bool equalsIgnoringCase(std::string_view left, std::string_view right);

/// A key for lookups that ignore case: equal keys exactly when equalsIgnoringCase holds.
std::string caseInsensitiveKey(std::string_view text);

/// The order of names as a file browser shows them: digit runs compare as numbers
/// ("en2" before "en10"), letter case is only a tie-break, the user's locale decides the rest.
/// Negative, zero or positive like strcmp.
int compareNatural(std::string_view left, std::string_view right);

/// compareNatural(left, right) < 0.
bool naturallyBefore(std::string_view left, std::string_view right);

/// Like compareNatural, but names differing only in letter case compare equal ("Gerät 2" and
/// "gerät 2"), so a stable sort keeps their given order.
int compareNaturalIgnoringCase(std::string_view left, std::string_view right);

/// Bytes whose plain comparison orders texts as compareNaturalIgnoringCase does; for sorting
/// many names with one collation pass each.
std::string naturalSortKeyIgnoringCase(std::string_view text);

/// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string validUTF8(std::string_view text);

/// True when the text is valid UTF-8 throughout: validUTF8 would leave it as it is.
bool isValidUTF8(std::string_view text);

/// Another process's text as a reply or a log line may quote it: whole up to
/// `excerptCharacters` characters, else that many followed by "…". The cut falls between
/// characters, so valid UTF-8 stays valid. A client's text quoted whole would make the service
/// hold and send as much again as the client sent.
inline constexpr std::size_t excerptCharacters = 64;
std::string excerpt(std::string_view text);

} // namespace profinet::text
