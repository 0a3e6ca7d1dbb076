// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_cache.h"

#include "platform/file_system.h"
#include "platform/http_client.h"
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

CacheValidators CatalogCache::validators() {
    const std::lock_guard lock(mutex_);
    if (validators_) {
        return *validators_;
    }
    validators_ = CacheValidators{};
    if (path_.empty()) {
        return *validators_;
    }
    // The header only: this runs on the main thread as a load starts.
    const FileContents head = readFileStart(path_, kCacheHeaderLimit);
    if (std::optional<CacheValidators> kept =
            head.bytes ? decodeCacheValidators(*head.bytes) : std::nullopt) {
        validators_ = std::move(*kept);
    }
    return *validators_;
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
        validators_ = CacheValidators{};
        return std::nullopt;
    }
    validators_ = CacheValidators{.etag = entry->etag, .lastModified = entry->lastModified};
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
    std::optional<std::string> error = createDirectory(folder_);
    if (!error) {
        error = writeFileAtomically(path_, encodeCachedCatalog(entry));
    }
    if (error) {
        printErrorLine("Cannot keep the catalog for offline use in " + path_ + ": " + *error);
        return false;
    }
    validators_ =
        CacheValidators{.etag = isSendableValidator(entry.etag) ? entry.etag : std::nullopt,
                        .lastModified = isSendableValidator(entry.lastModified) ? entry.lastModified
                                                                                : std::nullopt};
    return true;
}

}  // namespace orvalia
