// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Catalog bytes, as a server could send them, through everything the app does with them: the
// parse and shape check, the release grouping, and for each listed build its text values, the
// details panel's texts, the helper check and the installer requests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/catalog_cache_format.h"
#include "catalog/grouping.h"
#include "catalog/mirrors.h"
#include "catalog/plist_limits.h"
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

// What libplist built: every node, dictionary keys included.
struct TreeCount {
    std::uint64_t values = 0;
};

void countNodes(const orvalia::PlistNode& node, TreeCount& count) {
    ++count.values;
    node.forEachDictionaryItem([&count](std::string_view, const orvalia::PlistNode& value) {
        ++count.values;  // the key
        countNodes(value, count);
    });
    node.forEachArrayItem([&count](const orvalia::PlistNode& item) { countNodes(item, count); });
}

TreeCount countTree(const orvalia::PlistNode& root) {
    TreeCount count;
    countNodes(root, count);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvalia;
    const std::span<const char> bytes(reinterpret_cast<const char*>(data), size);
    PlistWeight weight;
    const PlistGuard guard = checkPlistLimits(bytes, &weight);
    const CatalogReading reading = readCatalog(bytes);
    // A body the guard turns away never reaches the parser.
    require(guard == PlistGuard::Parsable ||
            reading.outcome == CatalogReading::Outcome::NotPropertyList);
    // The loader may also refuse what the scan let through, once it has weighed "order" itself.
    require(reading.limits == guard ||
            (guard == PlistGuard::Parsable && reading.limits == PlistGuard::OverValueLimit));
    if (guard == PlistGuard::Parsable) {
        require(weight.weight <= kMaxPlistValues);
        // The scan's count of values never falls short of the tree the parser builds, so the
        // bound holds for what is actually in memory.
        if (const auto root = PlistNode::parse(bytes)) {
            require(countTree(*root).values <= weight.values);
        }
    }
    // Whatever is loaded, its "order" weighs in within the bound before the app copies it.
    if (reading.outcome == CatalogReading::Outcome::Loaded) {
        std::uint64_t text = 0;
        for (const std::string& key : reading.order) {
            text += key.size();
        }
        require(weighs(weight.values, reading.order.size(), size, text) <= kMaxPlistValues);
    }
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        return 0;
    }

    // Its mirrors as a build with keys reads them: only what the rule lets through, at most the
    // most that are tried, and kept in the cache file's header as they are read.
    const MirrorReading mirrors = readMirrors(*reading.catalog);
    require(mirrors.folders.size() <= kMaxMirrors);
    for (const std::string& folder : mirrors.folders) {
        require(!mirrorAddressFault(folder) && folder.ends_with('/'));
    }
    const std::optional<CacheHeader> header =
        decodeCacheHeader(encodeCachedCatalog(CachedCatalog{.body = {},
                                                            .signature = std::nullopt,
                                                            .etag = std::nullopt,
                                                            .lastModified = std::nullopt,
                                                            .arrived = {},
                                                            .mirror = {},
                                                            .mirrors = mirrors.folders}));
    require(header && header->mirrors == mirrors.folders);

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
