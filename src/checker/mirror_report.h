// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "checker/mirror_watch.h"

namespace orvalia::checker {

// What `mirrors` found, for people: the catalog, then each mirror with what it serves and what
// needs attention, one string per line.
std::vector<std::string> mirrorsTextReport(const MirrorWatch& watch);

// The same as one JSON document, for a scheduled job's script.
std::string mirrorsJsonReport(const MirrorWatch& watch);

// The places as the reports of a SARIF log: each place an artifact, with its findings.
std::vector<CatalogReport> mirrorsAsReports(const MirrorWatch& watch);

}  // namespace orvalia::checker
