// The article number search against ICU's regular expression engine as the oracle: the same
// pattern, compiled case-insensitively, must find the same text (or none) in every input.

#include "codec/ProfinetDCPParser.hpp"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace profinet {
namespace {

/// ICU's first match of the article number pattern, found as the LLDP parser used to find it.
std::optional<std::string> icuOrderNumber(std::string_view text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"\\b6[A-Z0-9]{3}\\s[0-9A-Z]{3,4}-[0-9A-Z]{3,5}-[0-9A-Z]{4}\\b"),
            UREGEX_CASE_INSENSITIVE, parseError, status));
        EXPECT_TRUE(U_SUCCESS(status));
        return compiled;
    }();
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    std::string match;
    matcher->group(status).toUTF8String(match);
    return match;
}

std::string utf8(UChar32 codePoint) {
    std::string text;
    icu::UnicodeString(codePoint).toUTF8String(text);
    return text;
}

/// Both searches on `text`; a difference fails with the text in hex.
void expectSameAsICU(const std::string& text) {
    const auto expected = icuOrderNumber(text);
    const auto found = ProfinetDCPParser::firstSiemensOrderNumber(text);
    if (found != expected) {
        std::string hex;
        for (const char byte : text) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02x ", unsigned(uint8_t(byte)));
            hex += digits;
        }
        ADD_FAILURE() << "text: " << hex << "\nICU: " << expected.value_or("(none)")
                      << "\nfound: " << found.value_or("(none)");
    }
}

TEST(SiemensOrderNumber, FindsWhatICUFindsInTrickyTexts) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"6ES7 516-3AN01-0AB0", "6ES7 516-3AN01-0AB0"},
        {"SIMATIC, 6es7 516-3an01-0ab0, HW: 5", "6es7 516-3an01-0ab0"},
        {"6GK5 208-0BA00-2AC2", "6GK5 208-0BA00-2AC2"},   // four, three, four
        {"6AV2 1245-0GC01-0AX0", "6AV2 1245-0GC01-0AX0"}, // four characters in the second piece
        {"6AV2 124-0GC0123-0AX0", std::nullopt},          // six in the third
        {"6AV2 12-0GC01-0AX0", std::nullopt},             // two in the second
        {"6ES7 516-3AN01-0AB01", std::nullopt},           // five in the last: no boundary
        {"6ES7 516-3AN01-0AB", std::nullopt},             // three in the last
        {"6ES7  516-3AN01-0AB0", std::nullopt},           // two spaces
        {"6ES7\u00a0516-3AN01-0AB0", "6ES7\u00a0516-3AN01-0AB0"}, // no-break space
        {"6ES7\u2028516-3AN01-0AB0", "6ES7\u2028516-3AN01-0AB0"}, // line separator
        {"6ES7\u3000516-3AN01-0AB0", "6ES7\u3000516-3AN01-0AB0"}, // ideographic space
        {"6ES7\v516-3AN01-0AB0", "6ES7\v516-3AN01-0AB0"},         // vertical tab
        {"6ES7\u0085516-3AN01-0AB0", "6ES7\u0085516-3AN01-0AB0"}, // next line
        {"6ES7\u200b516-3AN01-0AB0", std::nullopt}, // zero width space is a format character
        {"6ES7\u180e516-3AN01-0AB0", std::nullopt}, // no longer white space
        {"6E\u017f7 516-3AN01-0AB0", "6E\u017f7 516-3AN01-0AB0"}, // long s folds to s
        {"6ES7 516-3A\u212a01-0AB0", "6ES7 516-3A\u212a01-0AB0"}, // Kelvin sign folds to k
        {"6ES7 516-3\u0130N01-0AB0", std::nullopt}, // capital I with dot: no simple folding
        {"6ES7 516-3\u0131N01-0AB0", std::nullopt}, // dotless i
        {"6ES7 516-3\u00dfN01-0AB0", std::nullopt}, // sharp s folds to two letters
        {"6ES7 516\u20103AN01-0AB0", std::nullopt}, // a hyphen that is not -
        {"\uff16ES7 516-3AN01-0AB0", std::nullopt}, // fullwidth 6
        {"x6ES7 516-3AN01-0AB0", std::nullopt},
        {"_6ES7 516-3AN01-0AB0", std::nullopt}, // connector punctuation is a word character
        {"\u00e96ES7 516-3AN01-0AB0", std::nullopt},
        {"\u06636ES7 516-3AN01-0AB0", std::nullopt}, // Arabic-Indic digit three
        {"-6ES7 516-3AN01-0AB0-", "6ES7 516-3AN01-0AB0"},
        {"(6ES7 516-3AN01-0AB0)", "6ES7 516-3AN01-0AB0"},
        {"\u03016ES7 516-3AN01-0AB0", "6ES7 516-3AN01-0AB0"}, // a mark with nothing before it
        {"a\u03016ES7 516-3AN01-0AB0", std::nullopt},         // a mark after a letter
        {" \u0301\u200d6ES7 516-3AN01-0AB0", "6ES7 516-3AN01-0AB0"},
        {"6ES7 516-3AN01-0AB0\u0301", std::nullopt}, // no boundary in front of a mark
        {"6ES7 516-3AN01-0AB0\u200b", std::nullopt}, // nor in front of a format character
        {"6ES7 516-3AN01-0AB0\u00b7", "6ES7 516-3AN01-0AB0"},
        {"6ES7 516-3AN01-0AB0\u00aa", std::nullopt}, // feminine ordinal: a letter
        {"6ES7 516-3AN01-0AB0\u2160", std::nullopt}, // Roman numeral one: alphabetic
        {"66ES7 516-3AN01-0AB0", std::nullopt},
        {"6ES7 516-3AN01-0AB01 6AV2 124-0GC01-0AX0", "6AV2 124-0GC01-0AX0"},
        {"\xff"
         "6ES7 516-3AN01-0AB0\xe2\x82",
         "6ES7 516-3AN01-0AB0"}, // not UTF-8 around it
        {"\xe2\x82"
         "6ES7 516-3AN01-0AB0",
         "6ES7 516-3AN01-0AB0"},
        {"6ES7 516-3AN01-0AB0\xed\xa0\x80", "6ES7 516-3AN01-0AB0"}, // an encoded surrogate
        {"6ES7 516\xc0\xad"
         "3AN01-0AB0",
         std::nullopt}, // an overlong hyphen
        {std::string("6ES7 516-3AN01-0AB0\0", 20), "6ES7 516-3AN01-0AB0"},
        {"", std::nullopt},
        {"6", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(icuOrderNumber(text), expected);
        EXPECT_EQ(ProfinetDCPParser::firstSiemensOrderNumber(text), expected);
    }
}

TEST(SiemensOrderNumber, FindsWhatICUFindsWithEveryCharacterAtEachKindOfPlace) {
    // Every character in front of a number, after it, in a letter's place, in the space's place
    // and in a hyphen's place: this decides each class, the white space and both boundaries.
    for (UChar32 codePoint = 1; codePoint <= 0x10FFFF; ++codePoint) {
        // Beyond planes 0 and 1 there are ideographs, tags and variation selectors (plane 14,
        // all taken) and private use only; a sample of the rest keeps the test quick.
        if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            (codePoint > 0x1FFFF && codePoint < 0xE0000 && codePoint % 61 != 0) ||
            (codePoint > 0xE0FFF && codePoint % 61 != 0)) {
            continue;
        }
        const std::string character = utf8(codePoint);
        expectSameAsICU(character + "6ES7 516-3AN01-0AB0");
        expectSameAsICU("6ES7 516-3AN01-0AB0" + character);
        expectSameAsICU("6E" + character + "7 516-3AN01-0AB0");
        expectSameAsICU("6ES7" + character + "516-3AN01-0AB0");
        expectSameAsICU("6ES7 516" + character + "3AN01-0AB0");
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(SiemensOrderNumber, FindsWhatICUFindsInGeneratedTexts) {
    // Texts of the characters that matter, made from article numbers by random changes and at
    // random, so that both matches and near misses of every kind come up.
    const std::vector<std::string> alphabet{"6",
                                            "E",
                                            "s",
                                            "7",
                                            "0",
                                            "a",
                                            "Z",
                                            "k",
                                            "\u017f",
                                            "\u212a",
                                            "\u0130",
                                            "\u0131",
                                            "\u00df",
                                            " ",
                                            "\t",
                                            "\n",
                                            "\v",
                                            "\u00a0",
                                            "\u2028",
                                            "\u3000",
                                            "\u200b",
                                            "\u180e",
                                            "-",
                                            "\u2010",
                                            ",",
                                            "_",
                                            "\u0301",
                                            "\u200c",
                                            "\u200d",
                                            "\u00ad",
                                            "\u00e9",
                                            "\u0663",
                                            "\uff16",
                                            "\u00b7",
                                            "\xff",
                                            "\xe2\x82",
                                            "\xed\xa0\x80",
                                            std::string(1, '\0')};
    const std::vector<std::string> templates{"6ES7 516-3AN01-0AB0", "6GK5 208-0BA00-2AC2",
                                             "6AV2 1245-0GC012-0AX0", "6es7 51-3an01-0ab0"};
    std::mt19937 random(20240613);
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    int matches = 0;
    for (int round = 0; round < 60'000; ++round) {
        std::vector<std::string> pieces;
        for (std::size_t count = pick(3); count > 0; --count) {
            pieces.push_back(alphabet[pick(alphabet.size())]);
        }
        if (round % 4 == 0) {
            for (std::size_t count = pick(24); count > 0; --count) {
                pieces.push_back(alphabet[pick(alphabet.size())]);
            }
        } else {
            for (const char character : templates[pick(templates.size())]) {
                pieces.emplace_back(1, character);
            }
            for (std::size_t changes = pick(3); changes > 0; --changes) {
                const std::size_t place = pick(pieces.size());
                switch (pick(4)) {
                case 0:
                    pieces.erase(pieces.begin() + std::ptrdiff_t(place));
                    break;
                case 1:
                    pieces.insert(pieces.begin() + std::ptrdiff_t(place),
                                  alphabet[pick(alphabet.size())]);
                    break;
                default:
                    pieces[place] = alphabet[pick(alphabet.size())];
                    break;
                }
            }
        }
        for (std::size_t count = pick(3); count > 0; --count) {
            pieces.push_back(alphabet[pick(alphabet.size())]);
        }
        std::string text;
        for (const auto& piece : pieces) {
            text += piece;
        }
        matches += icuOrderNumber(text) ? 1 : 0;
        expectSameAsICU(text);
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    // The sweep meets both outcomes thousands of times.
    EXPECT_GT(matches, 2'000);
    EXPECT_LT(matches, 58'000);
}

} // namespace
} // namespace profinet
