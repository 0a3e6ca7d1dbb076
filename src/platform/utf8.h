// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace orvalia {

// Appends the UTF-8 form of the code point; nothing for one above U+10FFFF.
void appendUtf8(std::string& text, char32_t code);

}  // namespace orvalia
