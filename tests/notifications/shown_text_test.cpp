// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvalia {
namespace {

struct ShownCase {
    const char* name;
    std::string text;
    std::string lines;   // with TextLines::Keep
    std::string joined;  // with TextLines::Join
};

class ShownTexts : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTexts, AreValidUtf8WithoutControlsAndWithPlainLineEnds) {
    EXPECT_EQ(shownText(GetParam().text, TextLines::Keep), GetParam().lines);
    EXPECT_EQ(shownText(GetParam().text, TextLines::Join), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownTexts,
    ::testing::Values(
        ShownCase{"Plain", "Orvalia 7.13.1: schneller", "Orvalia 7.13.1: schneller",
                  "Orvalia 7.13.1: schneller"},
        // Right-to-left letters, a joined emoji and a combining accent are text, not controls.
        ShownCase{"Scripts", "\u05E9\u05DC\u05D5\u05DD \U0001F469\u200D\U0001F4BB e\u0301",
                  "\u05E9\u05DC\u05D5\u05DD \U0001F469\u200D\U0001F4BB e\u0301",
                  "\u05E9\u05DC\u05D5\u05DD \U0001F469\u200D\U0001F4BB e\u0301"},
        // One U+FFFD for each maximal ill-formed subpart: a cut sequence is one, a stray byte
        // one, an encoded surrogate one per byte.
        ShownCase{"BadBytes",
                  "a\xFF"
                  "b\xE2\x82"
                  "c\xED\xA0\x80"
                  "d",
                  "a\uFFFD"
                  "b\uFFFD"
                  "c\uFFFD\uFFFD\uFFFD"
                  "d",
                  "a\uFFFD"
                  "b\uFFFD"
                  "c\uFFFD\uFFFD\uFFFD"
                  "d"},
        ShownCase{"CutAtTheEnd", "7.13\xF0\x9F\x98", "7.13\uFFFD", "7.13\uFFFD"},
        ShownCase{"C0AndC1Controls",
                  std::string("7.1\x00"
                              "3\x1B[31m.1\x7F\u009B",
                              15),
                  "7.13[31m.1", "7.13[31m.1"},
        ShownCase{
            "BidiControls",
            "\u202E1.31.7\u202C \u2066x\u2069 7\u200F.13\u200F.1\u200E\u061C\u202A\u202B\u202D"
            "\u2067\u2068",
            "1.31.7 x 7.13.1", "1.31.7 x 7.13.1"},
        ShownCase{"LineEnds", "a\nb\rc\r\nd\ve\ff\u0085g\u2028h\u2029i",
                  "a\nb\nc\nd\ne\nf\ng\nh\ni", "a b c d e f g h i"},
        ShownCase{"Tab", "a\tb", "a b", "a b"}),
    [](const auto& param) { return std::string(param.param.name); });

struct ShortCase {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string shortened;
};

class Shortened : public ::testing::TestWithParam<ShortCase> {};

TEST_P(Shortened, EndsAtAWordOrACharacterWithAnEllipsis) {
    EXPECT_EQ(shortened(GetParam().text, GetParam().limit), GetParam().shortened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shortened,
    ::testing::Values(
        ShortCase{"Fits", "Faster start", 12, "Faster start"},
        // Characters are counted, not bytes.
        ShortCase{"FitsInCharacters", "\u00FC\u00FC\u00FC\u00FC", 4, "\u00FC\u00FC\u00FC\u00FC"},
        ShortCase{"AtTheLastWord", "Faster start on older devices", 20, "Faster start on…"},
        ShortCase{"BlanksBeforeTheCutGo", "Faster start   on older devices", 16, "Faster start…"},
        ShortCase{"AWordThatEndsAtTheRoom", "Faster start on older", 16, "Faster start on…"},
        // A blank early in the text would waste the room: the cut falls in the word.
        ShortCase{"NoLateBlank", "A verylongwordwithoutend", 10, "A verylon…"},
        ShortCase{"AccentStaysWithItsLetter", "abcde\u0301fgh", 6, "abcd…"},
        ShortCase{"EmojiSequenceStaysWhole", "ab\U0001F469\u200D\U0001F4BBcdef", 5, "ab…"},
        ShortCase{"OneCharacterTooLong", "e\u0301\u0301\u0301\u0301", 3, "e\u0301…"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
