#include "text/Text.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace profinet::text {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Decodes the code point at `offset`; invalid sequences yield a negative value and advance by
// at least one byte.
UChar32 nextCodePoint(std::string_view text, int32_t& offset) {
    UChar32 codePoint = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, int32_t(text.size()),
            codePoint);
    return codePoint;
}

bool hasOnlyASCII(std::string_view text) {
    // Without an early exit the compiler turns this into a few wide operations per text.
    unsigned char combined = 0;
    for (const char character : text) {
        combined |= static_cast<unsigned char>(character);
    }
    return combined < 0x80;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

icu::UnicodeString normalized(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfc().normalize(unicode(text), status);
    return U_SUCCESS(status) ? result : unicode(text);
}

std::unique_ptr<icu::Collator> makeNaturalCollator(icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale collates by code point; a natural order needs real rules.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") {
        locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return std::unique_ptr<icu::Collator>();
    }
    created->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    created->setStrength(strength);
    return created;
}

const icu::Collator* naturalCollator() {
    static const std::unique_ptr<icu::Collator> collator =
        makeNaturalCollator(icu::Collator::TERTIARY);
    return collator.get();
}

// Secondary strength: accents still count, letter case does not.
const icu::Collator* caseBlindNaturalCollator() {
    static const std::unique_ptr<icu::Collator> collator =
        makeNaturalCollator(icu::Collator::SECONDARY);
    return collator.get();
}

// Without a collator (no ICU data) the order falls back to plain byte order.
int compareWith(const icu::Collator* collator, std::string_view left, std::string_view right) {
    if (collator == nullptr) {
        return left.compare(right);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(
        icu::StringPiece(left.data(), int32_t(left.size())),
        icu::StringPiece(right.data(), int32_t(right.size())), status);
    if (U_FAILURE(status)) {
        return left.compare(right);
    }
    return int(result);
}

} // namespace

bool isWhitespaceOrNewline(char32_t codePoint) {
    if (codePoint < 0x80) { // the one ASCII space separator is U+0020
        return (codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20;
    }
    if (codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029) {
        return true;
    }
    return u_charType(UChar32(codePoint)) == U_SPACE_SEPARATOR;
}

std::string trimmed(std::string_view text) {
    // Most texts end in a plain ASCII character. A byte below 0x80 always stands for itself in
    // UTF-8 (it is never part of another sequence), so such an end is trimmed byte by byte and
    // only the start needs decoding.
    std::size_t asciiEnd = text.size();
    while (asciiEnd > 0 && static_cast<unsigned char>(text[asciiEnd - 1]) < 0x80 &&
           isWhitespaceOrNewline(char32_t(text[asciiEnd - 1]))) {
        --asciiEnd;
    }
    if (asciiEnd > 0 && static_cast<unsigned char>(text[asciiEnd - 1]) < 0x80) {
        int32_t offset = 0;
        while (offset < int32_t(asciiEnd)) {
            const int32_t before = offset;
            const UChar32 codePoint = nextCodePoint(text.substr(0, asciiEnd), offset);
            if (codePoint < 0 || !isWhitespaceOrNewline(char32_t(codePoint))) {
                return std::string(text.substr(std::size_t(before), asciiEnd - std::size_t(before)));
            }
        }
    }
    int32_t offset = 0;
    std::size_t start = text.size();
    std::size_t end = 0;
    while (offset < int32_t(text.size())) {
        const int32_t before = offset;
        const UChar32 codePoint = nextCodePoint(text, offset);
        if (codePoint < 0 || !isWhitespaceOrNewline(char32_t(codePoint))) {
            if (start == text.size()) {
                start = std::size_t(before);
            }
            end = std::size_t(offset);
        }
    }
    return start >= end ? std::string() : std::string(text.substr(start, end - start));
}

std::optional<std::string> trimmedNonEmpty(std::string_view text) {
    std::string result = trimmed(text);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    return text ? trimmedNonEmpty(std::string_view(*text)) : std::nullopt;
}

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> tokens(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::string current;
    int32_t offset = 0;
    while (offset < int32_t(text.size())) {
        const int32_t before = offset;
        const UChar32 codePoint = nextCodePoint(text, offset);
        const bool separates =
            codePoint >= 0 && (isWhitespaceOrNewline(char32_t(codePoint)) ||
                               (codePoint < 0x80 && separators.find(char(codePoint)) !=
                                                        std::string_view::npos));
        if (!separates) {
            current.append(text.substr(std::size_t(before), std::size_t(offset - before)));
        } else if (!current.empty()) {
            parts.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        parts.push_back(std::move(current));
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

bool isBlank(std::string_view text) { return trimmed(text).empty(); }

std::string lowercased(std::string_view text) {
    if (hasOnlyASCII(text)) {
        return asciiLowercased(text);
    }
    return utf8(unicode(text).toLower(icu::Locale::getRoot()));
}

std::string localizedLowercased(std::string_view text) {
    // Among ASCII letters only "I" lower-cases by locale: to a dotless i in Turkish and Azeri.
    // (Lithuanian keeps a dot on an i only before further accents, which ASCII lacks.) Any other
    // ASCII text lower-cases alike everywhere, without a trip through UTF-16.
    if (!hasOnlyASCII(text)) {
        return utf8(unicode(text).toLower(icu::Locale::getDefault()));
    }
    if (text.find('I') != std::string_view::npos) {
        const icu::Locale& locale = icu::Locale::getDefault();
        const std::string_view language = locale.getLanguage();
        if (language == "tr" || language == "az") {
            return utf8(unicode(text).toLower(locale));
        }
    }
    return asciiLowercased(text);
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& character : result) {
        if (character >= 'A' && character <= 'Z') {
            character = char(character - 'A' + 'a');
        }
    }
    return result;
}

std::string uppercased(std::string_view text) {
    return utf8(unicode(text).toUpper(icu::Locale::getRoot()));
}

bool canonicallyEqual(std::string_view left, std::string_view right) {
    if (left == right) {
        return true;
    }
    if (hasOnlyASCII(left) && hasOnlyASCII(right)) {
        return false;
    }
    return normalized(left) == normalized(right);
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return normalized(left).foldCase() == normalized(right).foldCase();
}

std::string caseInsensitiveKey(std::string_view text) {
    // ASCII is already in NFC and folds to its ASCII lower case; only other text needs ICU.
    if (hasOnlyASCII(text)) {
        return asciiLowercased(text);
    }
    return utf8(normalized(text).foldCase());
}

int compareNatural(std::string_view left, std::string_view right) {
    return compareWith(naturalCollator(), left, right);
}

bool naturallyBefore(std::string_view left, std::string_view right) {
    return compareNatural(left, right) < 0;
}

int compareNaturalIgnoringCase(std::string_view left, std::string_view right) {
    return compareWith(caseBlindNaturalCollator(), left, right);
}

std::string naturalSortKeyIgnoringCase(std::string_view text) {
    const icu::Collator* collator = caseBlindNaturalCollator();
    if (collator == nullptr) {
        return std::string(text);
    }
    const icu::UnicodeString source = unicode(text);
    std::string key(64, '\0');
    for (;;) {
        const int32_t length = collator->getSortKey(
            source, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        if (length <= 0) {
            return std::string(text);
        }
        if (std::size_t(length) <= key.size()) {
            // The key ends in a zero byte that takes no part in comparisons.
            key.resize(std::size_t(length) - 1);
            return key;
        }
        key.assign(std::size_t(length), '\0');
    }
}

std::string validUTF8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    int32_t offset = 0;
    while (offset < int32_t(text.size())) {
        const int32_t before = offset;
        if (nextCodePoint(text, offset) < 0) {
            result += "\xEF\xBF\xBD";
        } else {
            result.append(text.substr(std::size_t(before), std::size_t(offset - before)));
        }
    }
    return result;
}

bool isValidUTF8(std::string_view text) {
    // Most texts are ASCII, and a byte below 0x80 is always a whole character.
    if (hasOnlyASCII(text)) {
        return true;
    }
    int32_t offset = 0;
    while (offset < int32_t(text.size())) {
        if (nextCodePoint(text, offset) < 0) {
            return false;
        }
    }
    return true;
}

std::string excerpt(std::string_view text) {
    // A character begins at every byte that is not a continuation byte (10xxxxxx).
    std::size_t characters = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) {
            continue;
        }
        if (characters == excerptCharacters) {
            return std::string(text.substr(0, index)) + "\xE2\x80\xA6"; // …
        }
        ++characters;
    }
    return std::string(text);
}

} // namespace profinet::text
