// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_cache_format.h"

namespace orvalia {

// The last good catalog in a file of the app's cache folder. Safe to use from any thread.
// Never throws and never prints to standard output; a file that cannot be written costs one
// line on standard error and leaves the app as it would be without a cache.
class CatalogCache {
public:
    static constexpr std::string_view kFileName = "catalog.cache";

    // The app's folder under the user's cache folder; empty when there is no cache folder.
    static std::string defaultFolder();

    // Bodies larger than `maxBodyBytes` are neither written nor read. Removes what a write that
    // was cut short left behind.
    CatalogCache(std::string folder, std::size_t maxBodyBytes);

    const std::string& path() const { return path_; }

    // The validators of the file as it stands, and the mirrors its catalog names (its header
    // only is read, once).
    CacheValidators validators();
    std::vector<std::string> mirrors();
    // The whole entry, when the file is there and intact. A damaged or foreign file reads as
    // nothing, and its validators are no longer offered.
    std::optional<CachedCatalog> read();
    // Replaces the file atomically. False when it could not be written.
    bool store(const CachedCatalog& entry);

private:
    std::string folder_;
    std::string path_;
    std::size_t maxBodyBytes_;
    std::mutex mutex_;
    std::optional<CacheHeader> header_;  // guarded by mutex_; absent until read

    // The header as it stands; called with mutex_ held.
    const CacheHeader& headerLocked();
};

}  // namespace orvalia
