/*
 * Checks the text helpers (trimming, case, natural order, excerpts) and the lookup and formatting
 * of translated strings. Inputs include accented letters, multi-byte characters and malformed
 * UTF-8, because the helpers must not damage text they cannot decode. Two tests change
 * process-wide state, one the default ICU locale and the other the translation table, and both put
 * it back at their end. Tests added between those steps would see the changed state.
 */
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>

namespace profinet {
namespace {

TEST(Text, TrimsUnicodeWhitespaceAndNewlinesOnly) {
    EXPECT_EQ(text::trimmed("\u00A0\u2003 plc-1\t\r\n\u2028\u0085"), "plc-1");
    EXPECT_EQ(text::trimmed(" a b "), "a b");
    EXPECT_EQ(text::trimmed("\u200Bx\u200B"), "\u200Bx\u200B"); // zero-width space is no white space
    // The stray bytes at both ends are not white space, so the spaces inside them are out of reach
    // and the text comes back unchanged.
    EXPECT_EQ(text::trimmed(std::string("\xff x \xfe", 5)), std::string("\xff x \xfe", 5));
    EXPECT_EQ(text::trimmed(" \t "), "");
    // Texts whose end is plain ASCII, with every kind of start.
    EXPECT_EQ(text::trimmed("\u2003\u00A0x y \t"), "x y");
    // The six bytes start with a character that has been cut off. It is kept as it is, and only
    // the trailing space and newline go, which leaves four bytes.
    EXPECT_EQ(text::trimmed(std::string("\xe2\x80 x \n", 6)), std::string("\xe2\x80 x", 4));
    EXPECT_EQ(text::trimmed("caf\u00e9 \u00e9t\u00e9 "), "caf\u00e9 \u00e9t\u00e9");
    EXPECT_EQ(text::trimmed("\u00e9x\u2028 "), "\u00e9x");
    EXPECT_EQ(text::trimmed("\u2003 \u2003 "), "");
    EXPECT_TRUE(text::isBlank("\u3000"));
    // A text that is blank after trimming becomes nullopt, so callers need not test for an empty
    // string as well.
    EXPECT_EQ(text::trimmedNonEmpty(std::optional<std::string>(" ")), std::nullopt);
}

TEST(Text, CaseAndCanonicalComparison) {
    EXPECT_EQ(text::lowercased("ÄÖÜ-STATION"), "äöü-station");
    // The last sigma takes its word-final form, so lower-casing has to see the whole word and
    // cannot work one character at a time.
    EXPECT_EQ(text::lowercased("ΣΑΣ"), "σας");
    EXPECT_EQ(text::asciiLowercased("00:1B:1B:AA"), "00:1b:1b:aa");
    // One side holds a single code point for the accented letter, the other a plain e followed by
    // a combining accent. They are canonically equal although their bytes differ.
    EXPECT_TRUE(text::canonicallyEqual("caf\u00e9", "cafe\u0301"));
    EXPECT_FALSE(text::canonicallyEqual("cafe", "Cafe"));
    // Comparison uses case folding, where the sharp s becomes ss. Lower-casing both sides would
    // leave them different.
    EXPECT_TRUE(text::equalsIgnoringCase("STRASSE", "stra\u00dfe"));
    EXPECT_TRUE(text::equalsIgnoringCase("Caf\u00c9", "cafe\u0301"));
    EXPECT_FALSE(text::equalsIgnoringCase("plc-1", "plc-2"));
    EXPECT_EQ(text::validUTF8(std::string("a\xff", 2)), "a\uFFFD");
    EXPECT_FALSE(text::isValidUTF8(std::string("a\xff", 2)));
    EXPECT_FALSE(text::isValidUTF8(std::string("\xe2\x80", 2))); // cut off
    EXPECT_TRUE(text::isValidUTF8("a\uFFFD\u2028 \U0001F600"));
    // The explicit length makes this a text of one NUL byte. Without it the literal would be read
    // as an empty string.
    EXPECT_TRUE(text::isValidUTF8(std::string("\0", 1)));
}

TEST(Text, LowercasesByTheUsersLocale) {
    EXPECT_EQ(text::localizedLowercased("PLC-1 Halle B"), "plc-1 halle b");
    EXPECT_EQ(text::localizedLowercased("\u00C4RA"), "\u00E4ra");
    // The default locale belongs to the whole process, so it is saved here and restored after the
    // last check.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(text::localizedLowercased("PLC-1 IZMIR"), "plc-1 \u0131zm\u0131r");
    EXPECT_EQ(text::localizedLowercased("PLC-1 HALLE"), "plc-1 halle");
    icu::Locale::setDefault(icu::Locale("az", "AZ"), status);
    EXPECT_EQ(text::localizedLowercased("SIMATIC"), "sımatıc");
    // Lithuanian has casing rules of its own, but they concern accented letters, so these texts
    // lower as they do in German and English.
    for (const char* other : {"lt_LT", "de_DE", "en_US"}) {
        icu::Locale::setDefault(icu::Locale(other), status);
        EXPECT_EQ(text::localizedLowercased("SIMATIC IM155-6"), "simatic im155-6") << other;
        EXPECT_EQ(text::localizedLowercased("ÄRA I"), "ära i") << other;
    }
    icu::Locale::setDefault(saved, status);
}

TEST(Text, CaseInsensitiveKeysAreEqualExactlyWhenTheTextsAre) {
    // The Kelvin sign U+212A folds to a plain k, so it must share a key with it. The empty text
    // equals only itself.
    const char* texts[] = {"STRASSE", "stra\u00dfe", "Caf\u00c9", "cafe\u0301", "plc-1", "PLC-1",
                           "\u212a", "k", "io-\u00c4", "00:1B:1B:AA", "00:1b:1b:aa", ""};
    for (const char* left : texts) {
        for (const char* right : texts) {
            EXPECT_EQ(text::caseInsensitiveKey(left) == text::caseInsensitiveKey(right),
                      text::equalsIgnoringCase(left, right))
                << left << " / " << right;
        }
    }
}

TEST(Text, NaturalOrderOfAdapterNames) {
    // Digit runs compare as numbers, so enp3s0 comes before enp10s0. ETH0 stands ahead of eth0 in
    // the input but behind it in the result, so the comparison itself settles the case tie, not
    // the stable sort.
    std::vector<std::string> names{"veth10", "eth1", "ETH0", "veth2", "enp3s0", "eth0", "enp10s0"};
    std::stable_sort(names.begin(), names.end(), text::naturallyBefore);
    EXPECT_EQ(names, (std::vector<std::string>{"enp3s0", "enp10s0", "eth0", "ETH0", "eth1",
                                               "veth2", "veth10"}));
}

TEST(Text, NaturalOrderIgnoringCaseLeavesCaseTiesInTheirOrder) {
    // Accents still count ("Gerat 2" before "gerät 2"), letter case does not.
    std::vector<std::string> names{"Gerät 10", "gerät 2", "Gerät 2", "Gerät 1", "Gerat 2"};
    // The two spellings of the second device compare as 0, so only a stable sort guarantees that
    // they keep their input order.
    std::stable_sort(names.begin(), names.end(), [](const auto& left, const auto& right) {
        return text::compareNaturalIgnoringCase(left, right) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Gerät 1", "Gerat 2", "gerät 2", "Gerät 2",
                                               "Gerät 10"}));
    EXPECT_EQ(text::compareNaturalIgnoringCase("SIEMENS AG", "Siemens AG"), 0);
    EXPECT_NE(text::compareNatural("SIEMENS AG", "Siemens AG"), 0);

    // The sort keys order exactly as the comparison does.
    const std::vector<std::string> samples{"a", "A", "b", "x2", "X10", "é", "e", "", "Gerät 1"};
    // Only the signs are compared, since the two functions may return different magnitudes.
    // Testing each pair in both directions also catches a comparison that is not symmetric.
    for (const auto& left : samples) {
        for (const auto& right : samples) {
            const int byComparison = text::compareNaturalIgnoringCase(left, right);
            const int byKey = text::naturalSortKeyIgnoringCase(left).compare(
                text::naturalSortKeyIgnoringCase(right));
            EXPECT_EQ(byComparison < 0, byKey < 0) << left << " / " << right;
            EXPECT_EQ(byComparison == 0, byKey == 0) << left << " / " << right;
        }
    }
}

/// Another process's text is quoted up to 64 characters; a longer one is cut between two
/// characters and marked, so that valid UTF-8 stays valid.
TEST(Text, ExcerptKeepsAtMost64CharactersWholeAndMarksTheCut) {
    // The mark is one character of three bytes and comes on top of the 64, so a cut text has 65
    // characters.
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string e = "\xC3\xA9";            // é, two bytes
    const std::string clef = "\xF0\x9D\x84\x9E"; // U+1D11E, four bytes
    std::string mixed64;
    // Gives 32 two-byte and 32 four-byte characters: 64 characters in 192 bytes. A limit counted
    // in bytes would cut this text, although it must pass whole.
    for (int index = 0; index < 64; ++index) {
        mixed64 += index % 2 == 0 ? e : clef;
    }
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "DHCP", "DHCP"},
        {"64 exactly", std::string(64, 'A'), std::string(64, 'A')},
        {"65", std::string(65, 'A'), std::string(64, 'A') + ellipsis},
        {"7 MB", std::string(7'000'000, 'A'), std::string(64, 'A') + ellipsis},
        {"two-byte 64th character", std::string(63, 'A') + e + "B",
         std::string(63, 'A') + e + ellipsis},
        {"four-byte 65th character", std::string(64, 'A') + clef, std::string(64, 'A') + ellipsis},
        {"64 multi-byte characters", mixed64, mixed64},
        {"65 multi-byte characters", mixed64 + e, mixed64 + ellipsis},
    };
    for (const auto& testCase : cases) {
        const std::string result = text::excerpt(testCase.text);
        EXPECT_EQ(result, testCase.expected) << testCase.name;
        EXPECT_TRUE(text::isValidUTF8(result)) << testCase.name;
    }
}

TEST(L10n, FormatsPlaceholders) {
    struct Case {
        const char* format;
        std::initializer_list<L10n::Argument> arguments;
        const char* result;
    };
    // Numbered placeholders count arguments from 1. Inserted text is not scanned again, so an
    // argument containing %d stays literal. A placeholder without an argument yields nothing, and
    // a lone percent sign at the end is kept.
    const Case cases[] = {
        {"Interface %@ is down.", {std::string("eth0")}, "Interface eth0 is down."},
        {"Vendor 0x%04X", {std::int64_t{42}}, "Vendor 0x002A"},
        {"%d devices, %ld frames", {std::int64_t{3}, std::int64_t{-12}}, "3 devices, -12 frames"},
        {"%2$@ then %1$@", {std::string("a"), std::string("b")}, "b then a"},
        {"100%% sure, %@", {std::string("%@ %d")}, "100% sure, %@ %d"},
        {"%x|%5d|%-3d|", {std::int64_t{255}, std::int64_t{7}, std::int64_t{1}}, "ff|    7|1  |"},
        {"missing %@", {}, "missing "},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(L10n::formatted(testCase.format, testCase.arguments), testCase.result)
            << testCase.format;
    }
}

TEST(L10n, KeyIsItsOwnFallbackAndTablesTranslate) {
    EXPECT_EQ(L10n::string("No IPv4", "adapter without address"), "No IPv4");
    // The table stays in force for later lookups until it is replaced. A key it lacks falls back
    // to the key itself, as the next lookup shows.
    L10n::useTable({{"Interface %@ is down.", "Schnittstelle %@ ist aus."}});
    EXPECT_EQ(L10n::format("Interface %@ is down.", {std::string("eth0")}),
              "Schnittstelle eth0 ist aus.");
    EXPECT_EQ(L10n::string("No IPv4"), "No IPv4");
    // An empty table brings back the untranslated keys for whatever runs afterwards.
    L10n::useTable({});
    EXPECT_TRUE(L10n::loadTable("/nonexistent/de.json").empty());
}

} // namespace
} // namespace profinet
