// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/loader.h"
#include "platform/main_thread.h"

namespace orvalia {

// Where a catalog comes from and what it is trusted by.
struct CatalogSource {
    std::string catalogUrl;
    // A PEM file of the authorities trusted for its server instead of the system's, or empty.
    std::string caFile;
    // Empty, or the public keys whose signature every catalog must carry (minisign's lines).
    std::string publicKeys;
    // The folders of the build's own mirrors (catalog/mirrors.h), tried after the catalog's
    // address and the mirrors its kept catalog names; only with keys.
    std::vector<std::string> mirrors;

    // The build's own: https://HOST/orvalia/vs.plist, its authorities, keys and mirrors.
    static CatalogSource forThisBuild();
};

// The one place that builds a catalog loader: the window and the background check both take
// theirs from here, so both keep the last good catalog in this user's cache (its conditional GET,
// the fallback when the server cannot be reached) and, when keys are given, check signatures
// against the same floors: the accepted-timestamp state file and the kept catalog's own
// signature. Completions run on `mainThread`. `transferLimit` ends each transfer that takes
// longer, however steadily it goes (HttpSettings::transferLimit), and bounds a load that tries
// mirrors as a whole; none: only an idle transfer ends, and such a load ends after
// kMirroredLoadLimit.
std::shared_ptr<CatalogLoader> makeCatalogLoader(
    const CatalogSource& source, std::shared_ptr<MainThread> mainThread,
    std::optional<std::chrono::milliseconds> transferLimit);

}  // namespace orvalia
