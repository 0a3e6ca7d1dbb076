#include "details/version_details.h"

namespace orvalia {

DetailsTexts detailsTexts(const CatalogEntry& entry) {
    return DetailsTexts{
        .title = "Orvalia " + textValue(entry, keys::kVersion),
        .changelog = "\nChangelog\n\n" + textValue(entry, keys::kChangelog) + "\n",
        .size = "Download Size: " + textValue(entry, keys::kDownloadSize),
    };
}

DetailsSizes detailsSizes(double deviceWidth, double deviceHeight) {
    return DetailsSizes{
        .changelogBoxWidth = deviceWidth - 100,
        .changelogBoxHeight = deviceHeight / 4,
        .contentColumnWidth = deviceWidth - 130,
    };
}

}  // namespace orvalia
