// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/shown_text.h"

#include <utf8proc.h>

#include "platform/utf8.h"

namespace orvalia {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

constexpr std::string_view kEllipsis = "…";

}  // namespace

ShownAs shownAs(char32_t code) {
    if (isLineEnd(code)) {
        return ShownAs::LineEnd;
    }
    if (code == '\t') {
        return ShownAs::Space;
    }
    if (isBidiControl(code) ||
        utf8proc_category(static_cast<utf8proc_int32_t>(code)) == UTF8PROC_CATEGORY_CC) {
        return ShownAs::Nothing;
    }
    return ShownAs::Itself;
}

std::string shownText(std::string_view text, TextLines lines) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = utf8CharAt(text, at);
        switch (shownAs(c.code)) {
            case ShownAs::Itself:
                if (c.valid) {
                    shown.append(text.substr(at, c.length));
                } else {
                    appendUtf8(shown, kReplacement);
                }
                break;
            case ShownAs::LineEnd:
                shown.push_back(lines == TextLines::Keep ? '\n' : ' ');
                // A carriage return and a line feed end one line.
                if (c.code == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
                    ++at;
                }
                break;
            case ShownAs::Space:
                shown.push_back(' ');
                break;
            case ShownAs::Nothing:
                break;
        }
        at += c.length;
    }
    return shown;
}

std::string shortened(std::string_view text, std::size_t limit) {
    if (limit == 0) {
        return {};
    }
    // A place to cut, and where the text before it ends without its trailing blanks.
    struct Cut {
        std::size_t at = 0;
        std::size_t end = 0;
    };
    // The text before the ellipsis, in characters.
    const std::size_t room = limit - 1;
    Cut atBlank;
    Cut atCluster;
    std::size_t inked = 0;  // the end of the last character that is not blank
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t clusterState = 0;
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at < text.size() && count <= room; ++count) {
        const Utf8Char c = utf8CharAt(text, at);
        const auto code = static_cast<utf8proc_int32_t>(c.code);
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, code, &clusterState)) {
            atCluster = {at, inked};
        }
        const bool blank = isBlank(c.code);
        if (blank && count * 2 >= room) {
            atBlank = {at, inked};
        }
        if (!blank) {
            inked = at + c.length;
        }
        previous = code;
        at += c.length;
    }
    if (at >= text.size() && count <= limit) {
        return std::string(text);
    }
    std::size_t end = atBlank.at > 0 ? atBlank.end : atCluster.end;
    if (atBlank.at == 0 && atCluster.at == 0) {
        // One user-perceived character longer than the room: cut it at a code point.
        for (std::size_t n = 0; n < room; ++n) {
            end += utf8CharAt(text, end).length;
        }
    }
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace orvalia
