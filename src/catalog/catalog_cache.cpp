// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_cache.h"

#include "platform/file_system.h"
#include "platform/output.h"
#include "platform/temporary_files.h"
#include "platform/user_folders.h"

namespace orvalia {

std::string CatalogCache::defaultFolder() {
    return appFolder(userCacheDirectory());
}

CatalogCache::CatalogCache(std::string folder, std::size_t maxBodyBytes)
    : folder_(std::move(folder)),
      path_(folder_.empty() ? std::string() : folder_ + "/" + std::string(kFileName)),
      maxBodyBytes_(maxBodyBytes) {
    // A run that ended while it wrote the file left its temporary file, as large as a catalog.
    if (!path_.empty()) {
        removeLeftBehindTemporaries(path_);
    }
}

const CacheHeader& CatalogCache::headerLocked() {
    if (header_) {
        return *header_;
    }
    header_ = CacheHeader{};
    if (path_.empty()) {
        return *header_;
    }
    // The header only: this runs on the main thread as a load starts.
    const FileContents head = readFileStart(path_, kCacheHeaderLimit);
    if (std::optional<CacheHeader> kept =
            head.bytes ? decodeCacheHeader(*head.bytes) : std::nullopt) {
        header_ = std::move(*kept);
    }
    return *header_;
}

CacheValidators CatalogCache::validators() {
    const std::lock_guard lock(mutex_);
    return headerLocked().validators;
}

std::vector<std::string> CatalogCache::mirrors() {
    const std::lock_guard lock(mutex_);
    return headerLocked().mirrors;
}

std::optional<CachedCatalog> CatalogCache::read() {
    const std::lock_guard lock(mutex_);
    if (path_.empty()) {
        return std::nullopt;
    }
    FileContents contents = readFileAtMost(path_, maxBodyBytes_ + kCacheHeaderLimit);
    std::optional<CachedCatalog> entry;
    if (contents.bytes) {
        entry = decodeCachedCatalog(*contents.bytes);
    }
    if (entry && entry->body.size() > maxBodyBytes_) {
        entry.reset();
    }
    if (!entry) {
        // Whatever stands there now is not what its validators described.
        header_ = CacheHeader{};
        return std::nullopt;
    }
    header_ = CacheHeader{.validators = {.etag = entry->etag,
                                         .lastModified = entry->lastModified,
                                         .mirror = entry->mirror},
                          .mirrors = entry->mirrors};
    return entry;
}

bool CatalogCache::store(const CachedCatalog& entry) {
    const std::lock_guard lock(mutex_);
    if (path_.empty()) {
        printErrorLine("Cannot keep the catalog for offline use: " + noCacheFolderReason());
        return false;
    }
    if (entry.body.size() > maxBodyBytes_) {
        return false;
    }
    const std::string file = encodeCachedCatalog(entry);
    std::optional<std::string> error = createDirectory(folder_);
    if (!error) {
        error = writeFileAtomically(path_, file);
    }
    if (error) {
        printErrorLine("Cannot keep the catalog for offline use in " + path_ + ": " + *error);
        return false;
    }
    // As the file reads back: what could not be kept is not offered either.
    header_ = decodeCacheHeader(file).value_or(CacheHeader{});
    return true;
}

}  // namespace orvalia
