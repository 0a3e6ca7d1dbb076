// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checker/catalog_report.h"

namespace orvalia::checker {

struct TextOptions {
    bool colour = false;     // ANSI colours, for a terminal
    bool allBuilds = false;  // list every build of a group in full
};

// The report for people: one string per line, without line feeds. Text from the catalog goes
// through `printable`, so no catalog can move the cursor, recolour or split a line.
std::vector<std::string> textReport(const CatalogReport& report, const TextOptions& options);

// The same report as one JSON document, for scripts. Text that is not valid UTF-8 has its bad
// bytes replaced by U+FFFD.
std::string jsonReport(const CatalogReport& report);
// Several reports as one JSON array of such documents.
std::string jsonReports(const std::vector<CatalogReport>& reports);

// Only the findings, one line each, as compilers write them: "SOURCE:LINE: error: ... (code)".
std::vector<std::string> findingLines(const CatalogReport& report);

// The findings of every report as one SARIF 2.1.0 log, for code-scanning tools.
std::string sarifReport(const std::vector<CatalogReport>& reports);

// The findings as GitHub Actions workflow commands ("::error file=...,line=...::message"), which
// a workflow run shows as annotations.
std::vector<std::string> githubAnnotations(const CatalogReport& report);

// `text` with control characters, bidirectional overrides and invalid UTF-8 written as visible
// escapes (\n, \t, \x1B, \u{202E}), so it prints as one harmless line.
std::string printable(std::string_view text);

}  // namespace orvalia::checker
