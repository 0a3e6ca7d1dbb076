#include "details/version_details.h"

namespace orvalia {

DetailsTexts detailsTexts(const CatalogEntry& entry) {
    return DetailsTexts{
        .title = "Orvalia " + textValue(entry, keys::kVersion),
        .changelog = "\nChangelog\n\n" + textValue(entry, keys::kChangelog) + "\n",
        .size = "Download Size: " + textValue(entry, keys::kDownloadSize),
    };
}

}  // namespace orvalia
