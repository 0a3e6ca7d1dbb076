// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalia {

// Appends the UTF-8 form of the code point; nothing for one above U+10FFFF.
void appendUtf8(std::string& text, char32_t code);

// One character of a text that may not be valid UTF-8.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;  // in bytes, at least 1
    bool valid = true;       // false: an ill-formed sequence, read as U+FFFD
};

// The character that starts at byte `at` (before the end). An ill-formed sequence reads as one
// U+FFFD for each maximal ill-formed subpart (the Unicode Standard's recommended practice), so
// a stray byte never swallows the text after it.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// The text as valid UTF-8, by that rule.
std::string validUtf8(std::string_view text);

// The characters that set a text's direction by hand: the embeddings, overrides and isolates
// and the three marks. Each can make a text read otherwise than it is written ("7.13.1" shown
// as "71.13." takes two right-to-left marks), which is how a catalog could name a build that it
// is not.
bool isBidiControl(char32_t code);

// How a desktop shows a character of a text from outside.
enum class ShownAs {
    Itself,
    // Unicode's mandatory line breaks: line feed, carriage return (with a line feed after it,
    // the pair), vertical tab, form feed, NEL, U+2028 and U+2029.
    LineEnd,
    Space,    // the tab
    Nothing,  // the other C0 and C1 controls, and the bidi controls
};
ShownAs shownAs(char32_t code);

enum class TextLines {
    Keep,  // each line end becomes "\n"
    Join,  // each becomes a space: a text of one line
};

// A text from outside (a catalog, a translation) as a desktop may show it: valid UTF-8, every
// line end by `lines`, tabs as spaces, and nothing of what ShownAs::Nothing names.
std::string shownText(std::string_view text, TextLines lines);

// Whether the character is white space (a space separator or a tab).
bool isBlank(char32_t code);

// The text in at most `limit` characters (code points), "…" included: a longer one is cut at
// its last blank that keeps at least half of the room, else at the last boundary between two
// user-perceived characters (an accent stays with its letter), and "…" follows. Trailing blanks
// before the cut go too.
std::string shortened(std::string_view text, std::size_t limit);

}  // namespace orvalia
