// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

// The keys that the background check alone reads from a listed entry: a "rollout" that is not a
// whole percentage holds the build for every install (an error), and a "critical" other than
// "true" or "false" marks nothing (a warning).
void checkRolloutKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry);

}  // namespace orvalia::checker
