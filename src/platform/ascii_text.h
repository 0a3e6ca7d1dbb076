// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvalia {

// Case folded in ASCII alone, as URL schemes and the names of markup are: the same on every
// locale, and bytes outside ASCII left as they are.
inline char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowercase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return asciiLowercase(c); });
    return lower;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::ranges::equal(
               text.substr(0, prefix.size()), prefix, {}, [](char c) { return asciiLowercase(c); },
               [](char c) { return asciiLowercase(c); });
}

}  // namespace orvalia
