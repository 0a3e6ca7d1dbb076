// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalia {

// How the notifications show a text from outside (a catalog, a translation): the rule that a
// control character or a bidi override in a catalog's text cannot change what a notification
// seems to say, and the cut of a text too long to show well. The check's line names builds by the
// same rule.

// How a desktop shows a character of a text from outside.
enum class ShownAs {
    Itself,
    LineEnd,  // Unicode's mandatory line breaks (isLineEnd)
    Space,    // the tab
    Nothing,  // the other C0 and C1 controls, and the bidi controls
};
ShownAs shownAs(char32_t code);

enum class TextLines {
    Keep,  // each line end becomes "\n"
    Join,  // each becomes a space: a text of one line
};

// The text as a desktop may show it: valid UTF-8, every line end by `lines`, tabs as spaces, and
// nothing of what ShownAs::Nothing names.
std::string shownText(std::string_view text, TextLines lines);

// The text in at most `limit` characters (code points), "…" included: a longer one is cut at
// its last blank that keeps at least half of the room, else at the last boundary between two
// user-perceived characters (an accent stays with its letter), and "…" follows. Trailing blanks
// before the cut go too.
std::string shortened(std::string_view text, std::size_t limit);

}  // namespace orvalia
