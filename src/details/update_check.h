// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/catalog.h"
#include "generated/build_config.h"
#include "platform/url_opener.h"

namespace orvalia {

// The helper app's own version number.
inline constexpr std::int64_t kHelperVersion = build::kVersionMajor;
inline constexpr std::string_view kDeletePressedLine = "Delete button pressed";

// A decimal integer: an optional sign, then one or more digits 0-9 and nothing else, with a value
// inside the signed 64-bit range. Absent for any other text.
std::optional<std::int64_t> readDecimalInteger(std::string_view text);

// Whether the entry announces a helper version other than `version`, so the update alert shows.
// A missing or non-text "helperver", or one that is no decimal integer, counts as different.
bool shouldOfferUpdate(const CatalogEntry& versionData, std::int64_t version = kHelperVersion);

// The update alert's "Yes": hands over the helper build, then prints "Delete button pressed"
// whatever the hand-off did.
void acceptUpdate(const CatalogEntry& versionData, UrlOpener& opener);

}  // namespace orvalia
