// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "details/version_details.h"

namespace orvalia {

// With default words, version "3.2", changelog "Fixes" and size "12 MB", this gives "Orvalia 3.2",
// "\nChangelog\n\nFixes\n" and "Download Size: 12 MB".
DetailsTexts detailsTexts(const CatalogEntry& entry, const DetailsWords& words) {
    return DetailsTexts{
        .title = "Orvalia " + textValue(entry, keys::kVersion),
        .changelog = "\n" + std::string(words.changelogHeading) + "\n\n" +
                     textValue(entry, keys::kChangelog) + "\n",
        .size = std::string(words.downloadSizeLabel) + textValue(entry, keys::kDownloadSize),
    };
}

}  // namespace orvalia
