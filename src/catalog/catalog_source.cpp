// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_source.h"

#include <utility>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_cache.h"
#include "catalog/catalog_signatures.h"
#include "catalog/mirrors.h"
#include "generated/build_config.h"
#include "platform/http_client.h"

namespace orvalia {

CatalogSource CatalogSource::forThisBuild() {
    return {.catalogUrl = std::string("https://") + build::kCatalogHost + "/orvalia/vs.plist",
            .caFile = build::kCatalogCaFile,
            .publicKeys = build::kCatalogPublicKeys,
            .mirrors = parseMirrorList(build::kCatalogMirrors)};
}

std::shared_ptr<CatalogLoader> makeCatalogLoader(
    const CatalogSource& source, std::shared_ptr<MainThread> mainThread,
    std::optional<std::chrono::milliseconds> transferLimit) {
    const HttpSettings http{.caFile = source.caFile, .transferLimit = transferLimit};
    auto kept = std::make_shared<CatalogCache>(CatalogCache::defaultFolder(), http.maxBodyBytes);
    // Null unless keys are given; the loader then fetches the catalog alone.
    auto signatures =
        makeCatalogSignatures(source.publicKeys, http, AcceptedTimestamp::defaultPath(), kept);
    // The transfer limit, where there is one, covers every place a load tries.
    return std::make_shared<CatalogLoader>(
        makeCurlHttpClient(http), std::move(mainThread), std::move(kept), std::move(signatures),
        MirrorSettings{.builtIn = source.mirrors,
                       .loadLimit = transferLimit.value_or(kMirroredLoadLimit)});
}

}  // namespace orvalia
