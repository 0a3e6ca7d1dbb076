// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_cache.h"
#include "catalog/catalog_signatures.h"
#include "catalog/mirrors.h"
#include "platform/http_client.h"
#include "platform/main_thread.h"

namespace orvalia {

// The two failure lines a load may print; a platform description follows each.
inline constexpr std::string_view kFetchErrorLine = "Error fetching Plist data: ";
inline constexpr std::string_view kParseErrorLine = "Error parsing Plist: ";

// A catalog that passed the shape checks, with its "order" array. The keys are held here only: the
// tree lets go of its own "order" array, some 6 % of it, which the app never reads there.
struct LoadedCatalog {
    Catalog catalog;
    std::vector<std::string> order;
    // When its signature says it goes out of date (seconds since 1970); absent for a catalog
    // signed without expiry, and in a build without keys.
    std::optional<std::uint64_t> expires = std::nullopt;
    // The mirror it came from (its folder, catalog/mirrors.h); empty: the build's own host.
    std::string mirror = {};
};

// Why a load brought no catalog, in terms a person can act on.
enum class LoadFailure {
    NoConnection,        // the server could not be reached
    CertificateRefused,  // its certificate failed verification
    TimedOut,            // nothing arrived for the idle limit (kIdleLimit)
    NotACatalog,         // the body is no property list, or not one with the catalog's shape
    TooLarge,            // the body is over the size limit
    Other,               // anything else: a redirect to plain HTTP, a failed TLS handshake
};

// A load that brought no catalog, with the last good one when the cache holds one.
struct FailedLoad {
    LoadFailure reason = LoadFailure::Other;
    std::optional<LoadedCatalog> fallback;
    // When the fallback last arrived from the server (or was confirmed by it).
    std::chrono::system_clock::time_point fallbackArrived;
    // The place tried last, whose failure `reason` is, when it was a mirror (its folder); empty:
    // the build's own host.
    std::string lastTried = {};
};

// The completion of one download: prints the fetch or parse line where one is due and returns
// the catalog when the body is a dictionary with an "order" array of strings, or why not. The
// HTTP status plays no part: whatever body arrived is read as a catalog.
struct DownloadReading {
    std::optional<LoadedCatalog> loaded;
    LoadFailure failure = LoadFailure::Other;  // when nothing loaded
};
DownloadReading readDownload(const HttpResult& result);

// While a load has another place to try (catalog/mirrors.h), each place must take the connection
// within this, well inside the idle limit, so that one that never answers does not hold up the
// others for long.
inline constexpr std::chrono::seconds kPlaceConnectLimit{15};
// A load with places to try is bounded as a whole: by this in the window, by the transfer limit
// where the caller gives one (the background check's covers all the places of a load).
inline constexpr std::chrono::minutes kMirroredLoadLimit{3};

// Where a load of a build with keys looks when the catalog's address fails, and for how long.
struct MirrorSettings {
    // The folders of the build's own mirrors, tried after those the kept catalog names.
    std::vector<std::string> builtIn;
    // The bound of a whole load that has more than one place to try.
    std::chrono::milliseconds loadLimit;
};

// Fetches catalogs. Each load is one GET (two when the server confirms a cached catalog that
// then turns out damaged); its completion runs on the HTTP client's worker, and the outcome
// reaches the main thread: a usable catalog through `apply`, a failure through `fail`. With a
// cache, every good catalog is kept, the GET asks whether it changed, and a failure carries the
// last good catalog. A failure changes nothing by itself.
// With `signatures` (a build with public keys), each load also fetches the catalog's signature,
// and a catalog, fresh or cached, is read only once its bytes verify; a refusal prints
// kSignatureErrorLine and its reason and counts as no catalog. The cache keeps the signature
// beside the catalog.
// Such a load tries more places when the catalog's address fails (or serves a catalog that has
// expired): the mirrors the kept catalog names, then those of `mirrors`, in turn, each with the
// checks of the first (catalog/mirrors.h). The first fresh catalog is delivered; when none
// came, the newest that passed, expired or not; else the failure of the last place. Each place
// that fails prints its line, once; a mirror's names it ("... from a mirror: ADDRESS: ...").
class CatalogLoader {
public:
    using Apply = std::function<void(LoadedCatalog)>;
    using Fail = std::function<void(FailedLoad)>;

    CatalogLoader(std::shared_ptr<HttpClient> http, std::shared_ptr<MainThread> mainThread,
                  std::shared_ptr<CatalogCache> cache = nullptr,
                  std::shared_ptr<CatalogSignatures> signatures = nullptr,
                  MirrorSettings mirrors = {.builtIn = {}, .loadLimit = kMirroredLoadLimit});
    ~CatalogLoader();
    CatalogLoader(const CatalogLoader&) = delete;
    CatalogLoader& operator=(const CatalogLoader&) = delete;

    void load(const std::string& url, Apply apply, Fail fail = {});

    // The places a load of `url` tries now, in turn: `url` first, and in a build with keys the
    // mirrors in force. Reads the kept catalog's header alone.
    std::vector<CatalogAddress> places(const std::string& url) const;

    MainThread& mainThread() const { return *mainThread_; }
    CatalogCache* cache() const { return cache_.get(); }

private:
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<MainThread> mainThread_;
    std::shared_ptr<CatalogCache> cache_;
    std::shared_ptr<CatalogSignatures> signatures_;
    MirrorSettings mirrors_;
};

}  // namespace orvalia
