// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The mirror it came from (its folder; catalog/mirrors.h), whose validators `etag` and
    // `lastModified` are; empty: the build's own host.
    std::string mirror = {};
    // The mirrors that the catalog names, where the next load looks when its source fails: kept
    // here so that a load knows them from the header alone.
    std::vector<std::string> mirrors = {};
};

// The file's layout: a text header of "name value" lines ending with an empty line, then the
// blobs it lists, back to back:
//
//   orvalia-catalog-cache 1
//   arrived <seconds since 1970>
//   etag <value>                          (when the response had one)
//   last-modified <value>                 (likewise)
//   from <folder>                         (when it came from a mirror)
//   mirror <folder>                       (one line for each mirror it names, in order)
//   blob catalog <length> <sha-256>
//   blob signature <length> <sha-256>     (when there is one)
//
// Anything else (another first line, an unknown field, an arrival the system clock cannot hold,
// a blob whose length or digest does not match, bytes after the last blob, a folder that is not
// a mirror's address, more than kMaxMirrors mirrors) makes the file unusable. A catalog of the
// build's host that names no mirror is written exactly as builds without mirrors wrote it.
std::string encodeCachedCatalog(const CachedCatalog& entry);
std::optional<CachedCatalog> decodeCachedCatalog(std::string_view file);

// The validators of a cached catalog, read from the file's header alone.
struct CacheValidators {
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    // Where they came from and may be sent (CachedCatalog::mirror).
    std::string mirror = {};
    bool any() const { return etag.has_value() || lastModified.has_value(); }
};

// What a load needs of the kept catalog before it starts: its validators and the mirrors it names.
struct CacheHeader {
    CacheValidators validators;
    std::vector<std::string> mirrors;
};

// The header's room on top of the body limit.
inline constexpr std::size_t kCacheHeaderLimit = 64 * 1024;

// The header at the start of `file` (only its first kCacheHeaderLimit bytes are looked at);
// absent when that header is incomplete or malformed.
std::optional<CacheHeader> decodeCacheHeader(std::string_view file);

}  // namespace orvalia
