// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvalia {

// The last catalog whose body passed the shape checks, as it arrived.
struct CachedCatalog {
    std::string body;
    // A detached signature of `body`, kept beside it when the catalog came with one.
    std::optional<std::string> signature;
    // The response's validators, sent back to ask whether the catalog changed.
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    // When the server last delivered or confirmed it.
    std::chrono::system_clock::time_point arrived;
};

// The file's layout: a text header of "name value" lines ending with an empty line, then the
// blobs it lists, back to back:
//
//   orvalia-catalog-cache 1
//   arrived <seconds since 1970>
//   etag <value>                          (when the response had one)
//   last-modified <value>                 (likewise)
//   blob catalog <length> <sha-256>
//   blob signature <length> <sha-256>     (when there is one)
//
// Anything else (another first line, an unknown field, an arrival the system clock cannot hold,
// a blob whose length or digest does not match, bytes after the last blob) makes the file
// unusable.
std::string encodeCachedCatalog(const CachedCatalog& entry);
std::optional<CachedCatalog> decodeCachedCatalog(std::string_view file);

// The validators of a cached catalog, read from the file's header alone.
struct CacheValidators {
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    bool any() const { return etag.has_value() || lastModified.has_value(); }
};

// The last good catalog in a file of the app's cache folder. Safe to use from any thread.
// Never throws and never prints to standard output; a file that cannot be written costs one
// line on standard error and leaves the app as it would be without a cache.
class CatalogCache {
public:
    static constexpr std::string_view kFileName = "catalog.cache";
    // Room for the header on top of the body limit.
    static constexpr std::size_t kHeaderLimit = 64 * 1024;

    // The app's folder under the user's cache folder; empty when there is no cache folder.
    static std::string defaultFolder();

    // Bodies larger than `maxBodyBytes` are neither written nor read.
    CatalogCache(std::string folder, std::size_t maxBodyBytes);

    const std::string& path() const { return path_; }

    // The validators of the file as it stands (its header only is read, once).
    CacheValidators validators();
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
    std::optional<CacheValidators> validators_;  // guarded by mutex_; absent until read
};

}  // namespace orvalia
