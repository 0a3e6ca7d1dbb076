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

// Unicode's mandatory line breaks: line feed, carriage return (with a line feed after it, the
// pair), vertical tab, form feed, NEL, U+2028 and U+2029.
bool isLineEnd(char32_t code);

// Whether the character is white space (a space separator or a tab).
bool isBlank(char32_t code);

}  // namespace orvalia
