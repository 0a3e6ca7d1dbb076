// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

// The keys that the background check alone reads from a listed entry: a "rollout" that is not a
// whole percentage holds the build for every install (an error), a "critical" other than the
// strings "true" or "false" marks nothing, and a critical build's rollout halts nothing (warnings).
// Either key given twice is left to the duplicate-dict-key error.
void checkRolloutKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry);

// Why the background check holds the entry's build for every install although its "rollout"
// does not say "0": a "rollout" that cannot be read, or either key given twice. None otherwise.
std::optional<std::string> heldBecause(const CatalogEntry& entry);

}  // namespace orvalia::checker
