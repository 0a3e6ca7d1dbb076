// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/utf8.h"

#include <utf8proc.h>

namespace orvalia {

namespace {

// Stands in for each maximal ill-formed subpart, so one bad sequence of two or three bytes still
// yields a single U+FFFD.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kNextLine = 0x85;
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

}  // namespace

// The bytes utf8proc_encode_char writes are counted by its result, and only that many are
// appended.
void appendUtf8(std::string& text, char32_t code) {
    utf8proc_uint8_t bytes[4];
    const utf8proc_ssize_t length =
        utf8proc_encode_char(static_cast<utf8proc_int32_t>(code), bytes);
    text.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

Utf8Char utf8CharAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // A byte below 0x80 is ASCII and is its own code point.
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // The length of the sequence and the range its second byte must fall in (Table 3-7).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code = 0;
    // C0 and C1 are excluded because they could only start overlong two-byte forms; F5 to FF, and
    // stray continuation bytes 80 to BF, fall to the else branch as a one-byte error.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        // After E0 the second byte must be A0 or more, which rules out overlong three-byte forms;
        // after ED it must be 9F or less, which keeps the surrogates D800 to DFFF out.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        // After F0 the second byte must be 90 or more (no overlong four-byte forms); after F4 it
        // must be 8F or less, so the result never exceeds U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t taken = 1;
    // Reaching the end of the text also stops the loop, so a sequence cut short is ill-formed
    // rather than read past the end.
    for (; taken < length && at + taken < text.size(); ++taken) {
        const unsigned char next = byte(at + taken);
        if (next < low || next > high) {
            break;
        }
        code = (code << 6) | (next & 0x3Fu);
        // Only the second byte has a narrowed range; every later byte is any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    if (taken < length) {
        // `taken` counts the lead and the accepted continuation bytes only, so the byte that broke
        // the sequence is read again as the next character: E2 82 41 gives U+FFFD of length 2,
        // then 'A'.
        return {kReplacement, taken, false};
    }
    // E2 82 AC traces as 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    return {code, length, true};
}

std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    // Valid characters keep their original bytes, and each ill-formed subpart becomes EF BF BD;
    // since every length is at least 1, the loop always advances.
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = utf8CharAt(text, at);
        if (c.valid) {
            valid.append(text.substr(at, c.length));
        } else {
            appendUtf8(valid, kReplacement);
        }
        at += c.length;
    }
    return valid;
}

bool isBidiControl(char32_t code) {
    // 202A to 202E are the embeddings, overrides and pop; 2066 to 2069 are the isolates; 200E,
    // 200F and 061C are the three marks.
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x200E || code == 0x200F || code == 0x061C;
}

bool isLineEnd(char32_t code) {
    switch (code) {
        case '\n':
        case '\r':
        case '\v':
        case '\f':
        case kNextLine:
        case kLineSeparator:
        case kParagraphSeparator:
            return true;
        default:
            return false;
    }
}

bool isBlank(char32_t code) {
    // Zs holds the space separators only, so line ends, which fall in other categories, never
    // count as blank.
    return code == '\t' ||
           utf8proc_category(static_cast<utf8proc_int32_t>(code)) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace orvalia
