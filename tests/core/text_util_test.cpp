#include "zentrova/text_util.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesTheProductsWhiteSpaceSetFromBothEnds) {
    EXPECT_EQ(trim(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(TrimCase{"ascii", " \t\r\n\v\fWork \n", "Work"},
                      TrimCase{"nbsp_and_bom", "\xEF\xBB\xBF\xC2\xA0Home\xC2\xA0", "Home"},
                      TrimCase{"ideographic_and_thin", "\xE3\x80\x80\xE2\x80\x89X\xE2\x80\xAF", "X"},
                      TrimCase{"nel_and_line_separator", "\xC2\x85Y\xE2\x80\xA8", "Y"},
                      // U+200B ZERO WIDTH SPACE is not in the set and stays.
                      TrimCase{"zero_width_space_kept", "\xE2\x80\x8BZ", "\xE2\x80\x8BZ"},
                      TrimCase{"only_space", " \xC2\xA0 ", ""}, TrimCase{"inner_space_kept", " a b ", "a b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16Order, FollowsCodeUnitsNotCodePoints) {
    // Column order relies on "-" < digits < "_" < lower-case letters.
    EXPECT_LT(compareUtf16("x-a", "x0"), 0);
    EXPECT_LT(compareUtf16("x9", "x_a"), 0);
    EXPECT_LT(compareUtf16("x_a", "xa"), 0);
    EXPECT_LT(compareUtf16("Z", "a"), 0);
    EXPECT_LT(compareUtf16("ab", "abc"), 0);
    EXPECT_EQ(compareUtf16("same", "same"), 0);
    // U+1F600 (surrogates D83D DE00) sorts before U+FF21 in UTF-16, though after it by code point.
    EXPECT_LT(compareUtf16("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"), 0);
    EXPECT_GT(compareUtf16("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"), 0);
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
    EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("bad \xE9 latin1"));
    EXPECT_EQ(sanitizeUtf8("a\xE9z"), "a\xEF\xBF\xBDz");
    // A truncated three-byte sequence is one maximal ill-formed subsequence.
    EXPECT_EQ(sanitizeUtf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
    // Surrogates encoded in UTF-8 are ill-formed byte by byte.
    EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(codePointCount("2024031\xC3\xA9"), 8u);
}

TEST(CaseMapping, UnicodeAwareThroughIcu) {
    EXPECT_EQ(unicodeLower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(unicodeUpper("stra\xC3\x9F"
                           "e"),
              "STRASSE");
    EXPECT_EQ(asciiLower("DTSTART;TZID=X"), "dtstart;tzid=x");
    EXPECT_EQ(setText({"Work", "Home"}), "{Work, Home}");
    EXPECT_EQ(setText({}), "{}");
}

}  // namespace
}  // namespace zentrova
