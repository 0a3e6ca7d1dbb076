// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checker/report.h"

namespace orvalia::checker {

struct TextOptions {
    bool colour = false;     // ANSI colours, for a terminal
    bool allBuilds = false;  // list every build of a group in full
};

// The report for people: one string per line, without line feeds. Text from the catalog goes
// through `printable`, so no catalog can move the cursor, recolour or split a line.
std::vector<std::string> textReport(const CatalogReport& report, const TextOptions& options);

// Only the findings, one line each, as compilers write them: "SOURCE:LINE: error: ... (code)".
std::vector<std::string> findingLines(const CatalogReport& report);

// `text` with control characters, bidirectional overrides and invalid UTF-8 written as visible
// escapes (\n, \t, \x1B, \u{202E}), so it prints as one harmless line.
std::string printable(std::string_view text);

}  // namespace orvalia::checker
