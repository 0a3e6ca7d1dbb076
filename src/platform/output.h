// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace orvalia {

// Writes `text` and a line feed to standard output as one write, flushed at once, so a program
// reading the pipe sees each line whole as soon as it happens. Safe to call from any thread.
void printLine(std::string_view text);
// The same on standard error, for trouble the app works around (its lines on standard output
// stay the ones a reader of that pipe expects).
void printErrorLine(std::string_view text);

// Whether standard output is a terminal (rather than a pipe or a file).
bool standardOutputIsTerminal();

}  // namespace orvalia
