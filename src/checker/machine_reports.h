// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "checker/report.h"

namespace orvalia::checker {

// The report as one JSON document, for scripts. Text that is not valid UTF-8 has its bad bytes
// replaced by U+FFFD.
std::string jsonReport(const CatalogReport& report);
// Several reports as one JSON array of such documents.
std::string jsonReports(const std::vector<CatalogReport>& reports);

// The findings of every report as one SARIF 2.1.0 log, for code-scanning tools.
std::string sarifReport(const std::vector<CatalogReport>& reports);

// The findings as GitHub Actions workflow commands ("::error file=...,line=...::message"), which
// a workflow run shows as annotations.
std::vector<std::string> githubAnnotations(const CatalogReport& report);

}  // namespace orvalia::checker
