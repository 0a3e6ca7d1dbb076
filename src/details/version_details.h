#pragma once

#include <string>

#include "catalog/catalog.h"

namespace orvalia {

// The three texts of a build's details panel, formed from the entry by plain concatenation.
struct DetailsTexts {
    std::string title;      // "Orvalia " + version
    std::string changelog;  // "\nChangelog\n\n" + changelog + "\n"
    std::string size;       // "Download Size: " + downloadSize
};

DetailsTexts detailsTexts(const CatalogEntry& entry);

}  // namespace orvalia
