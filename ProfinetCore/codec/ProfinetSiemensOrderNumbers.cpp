// Siemens article numbers (6ES7 516-3AN01-0AB0, 6AV2 124-0GC01-0AX0) in free text, found as ICU's
// regular expression engine finds "\b6[A-Z0-9]{3}\s[0-9A-Z]{3,4}-[0-9A-Z]{3,5}-[0-9A-Z]{4}\b" with
// UREGEX_CASE_INSENSITIVE, without compiling a matcher and converting the text to UTF-16 for each.
//
// What the pattern means to ICU, character by character:
// - `[A-Z0-9]` under case-insensitive matching is closed over case: besides the ASCII letters
//   of both cases and the digits, U+017F LATIN SMALL LETTER LONG S (folds to s) and U+212A
//   KELVIN SIGN (folds to k). The literals 6 and - have no other case forms.
// - `\s` is the Unicode White_Space property (NBSP, U+2028 and the other spaces included).
// - `\b` without UREGEX_UWORD: the characters on either side, skipping Grapheme_Extend and
//   format (Cf) characters backwards, differ in ICU's word set
//   [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200c\u200d]; a position in front of a Grapheme_Extend or
//   format character is never a boundary.
// - Text that is not UTF-8 reaches ICU with each ill-formed sequence as U+FFFD, which is none
//   of the above; ICU's UTF-8 macros split the text the same way.
// Every piece of the number is followed by a character its class excludes (- or the boundary
// after four characters that must not be a word character), so at each start there is at most
// one way to match and the first start that matches gives ICU's match.

#include "codec/ProfinetDCPParser.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace profinet::ProfinetDCPParser {

namespace {

constexpr UChar32 longS = 0x017F;
constexpr UChar32 kelvinSign = 0x212A;

/// One decoded character and the byte offset it starts at.
struct Character {
    UChar32 codePoint;
    std::size_t offset;
};

/// `[A-Z0-9]` as ICU matches it without case.
bool isArticleCharacter(UChar32 codePoint) {
    return (codePoint >= '0' && codePoint <= '9') || (codePoint >= 'A' && codePoint <= 'Z') ||
           (codePoint >= 'a' && codePoint <= 'z') || codePoint == longS || codePoint == kelvinSign;
}

bool isSpace(UChar32 codePoint) {
    return u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE) != 0;
}

/// Skipped when ICU looks for a word boundary.
bool isTransparentToBoundaries(UChar32 codePoint) {
    return u_hasBinaryProperty(codePoint, UCHAR_GRAPHEME_EXTEND) != 0 ||
           u_charType(codePoint) == U_FORMAT_CHAR;
}

bool isWordCharacter(UChar32 codePoint) {
    static const icu::UnicodeSet* const wordSet = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* set = new icu::UnicodeSet(
            icu::UnicodeString(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]"), status);
        set->freeze();
        return set;
    }();
    return wordSet->contains(codePoint) != 0;
}

/// ICU's `\b` in front of `characters[index]` (or at the end).
bool isWordBoundary(const std::vector<Character>& characters, std::size_t index) {
    bool isWord = false;
    if (index < characters.size()) {
        if (isTransparentToBoundaries(characters[index].codePoint)) {
            return false;
        }
        isWord = isWordCharacter(characters[index].codePoint);
    }
    bool previousIsWord = false;
    for (std::size_t before = index; before > 0; --before) {
        const UChar32 previous = characters[before - 1].codePoint;
        if (!isTransparentToBoundaries(previous)) {
            previousIsWord = isWordCharacter(previous);
            break;
        }
    }
    return isWord != previousIsWord;
}

/// The length of the run of article characters from `index` on, counting at most `limit`.
std::size_t articleRun(const std::vector<Character>& characters, std::size_t index,
                       std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && index + length < characters.size() &&
           isArticleCharacter(characters[index + length].codePoint)) {
        ++length;
    }
    return length;
}

/// The end of a piece of `minimum` to `maximum` article characters from `index` followed by a
/// hyphen, after the hyphen; nothing when there is none.
std::optional<std::size_t> pieceBeforeHyphen(const std::vector<Character>& characters,
                                             std::size_t index, std::size_t minimum,
                                             std::size_t maximum) {
    const std::size_t length = articleRun(characters, index, maximum + 1);
    if (length < minimum || length > maximum || index + length >= characters.size() ||
        characters[index + length].codePoint != '-') {
        return std::nullopt;
    }
    return index + length + 1;
}

/// The end (one past the last character) of an article number starting at `start`.
std::optional<std::size_t> articleNumberEnd(const std::vector<Character>& characters,
                                            std::size_t start) {
    if (characters[start].codePoint != '6' || !isWordBoundary(characters, start)) {
        return std::nullopt;
    }
    std::size_t index = start + 1;
    if (articleRun(characters, index, 3) != 3) {
        return std::nullopt;
    }
    index += 3;
    if (index >= characters.size() || !isSpace(characters[index].codePoint)) {
        return std::nullopt;
    }
    auto next = pieceBeforeHyphen(characters, index + 1, 3, 4);
    if (next) {
        next = pieceBeforeHyphen(characters, *next, 3, 5);
    }
    if (!next || articleRun(characters, *next, 4) != 4 || !isWordBoundary(characters, *next + 4)) {
        return std::nullopt;
    }
    return *next + 4;
}

} // namespace

std::optional<std::string> firstSiemensOrderNumber(std::string_view text) {
    // Every match starts with the digit 6, which nothing else matches.
    if (text.find('6') == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<Character> characters;
    characters.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        characters.push_back({codePoint < 0 ? UChar32{0xFFFD} : codePoint, std::size_t(start)});
    }
    for (std::size_t start = 0; start < characters.size(); ++start) {
        if (const auto end = articleNumberEnd(characters, start)) {
            const std::size_t endOffset =
                *end < characters.size() ? characters[*end].offset : std::size_t(length);
            return std::string(
                text.substr(characters[start].offset, endOffset - characters[start].offset));
        }
    }
    return std::nullopt;
}

} // namespace profinet::ProfinetDCPParser
