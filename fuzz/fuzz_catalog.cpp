// Catalog bytes, as a server could send them, through everything the app does with them: the
// parse and shape check, the release grouping, and for each listed build its text values, the
// details panel's texts, the helper check and the installer requests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/grouping.h"
#include "catalog/plist_guard.h"
#include "details/installer.h"
#include "details/update_check.h"
#include "details/version_details.h"

namespace {

// Enough builds to reach every kind of entry in a fuzzed document without spending each run on
// one long "order" array.
constexpr std::size_t kBuildsVisited = 64;

void require(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

void visitEntry(const orvalia::CatalogEntry& entry) {
    using namespace orvalia;
    for (std::string_view key : {keys::kVersion, keys::kChangelog, keys::kDownloadSize, keys::kLink,
                                 keys::kHelperver, keys::kHelperFirmwareLink}) {
        const std::string text = textValue(entry, key);
        require(text.find('\0') == std::string::npos);
    }
    const DetailsTexts texts = detailsTexts(entry);
    require(texts.title.starts_with("Orvalia "));
    const bool offer = shouldOfferUpdate(entry);
    require(offer == (readDecimalInteger(textValue(entry, keys::kHelperver)) != kHelperVersion));
    for (std::string_view key : {keys::kLink, keys::kHelperFirmwareLink}) {
        const std::string request = installerRequest(textValue(entry, key));
        require(request.starts_with(kInstallerRequestPrefix));
        (void)isAcceptedUrl(request);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvalia;
    const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    const PlistGuard guard = checkPlistLimits(bytes);
    const CatalogReading reading = readCatalog(bytes);
    // A body the guard turns away never reaches the parser.
    require(guard == PlistGuard::Parsable ||
            reading.outcome == CatalogReading::Outcome::NotPropertyList);
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        return 0;
    }

    const std::vector<std::string> groups = releaseGroupNames(reading.order);
    for (std::size_t i = 1; i < groups.size(); ++i) {
        require(canonicalForm(groups[i - 1]) > canonicalForm(groups[i]));
    }
    std::size_t visited = 0;
    for (const std::string& key : reading.order) {
        if (const auto group = groupName(key)) {
            require(!isNightly(key) && key.find('.') != std::string::npos);
            require(isReleaseMember(key, *group));
        }
        if (visited++ == kBuildsVisited) {
            break;
        }
        if (const auto entry = entryFor(*reading.catalog, key)) {
            visitEntry(*entry);
        }
    }
    return 0;
}
