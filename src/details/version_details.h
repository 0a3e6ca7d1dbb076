// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace orvalia {

// The three texts of a build's details panel, formed from the entry by plain concatenation.
struct DetailsTexts {
    std::string title;      // "Orvalia " + version
    std::string changelog;  // "\nChangelog\n\n" + changelog + "\n"
    std::string size;       // "Download Size: " + downloadSize
};

// The panel's fixed words; the app passes them in the user's language.
struct DetailsWords {
    std::string_view changelogHeading = "Changelog";
    std::string_view downloadSizeLabel = "Download Size: ";
};

DetailsTexts detailsTexts(const CatalogEntry& entry, const DetailsWords& words = {});

}  // namespace orvalia
