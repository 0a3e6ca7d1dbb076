// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/loader.h"

#include <mutex>
#include <span>
#include <utility>

#include "platform/heap_pages.h"
#include "platform/output.h"

namespace orvalia {

namespace {

LoadFailure failureOf(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::NoConnection:
            return LoadFailure::NoConnection;
        case HttpFailure::CertificateRefused:
            return LoadFailure::CertificateRefused;
        case HttpFailure::TimedOut:
            return LoadFailure::TimedOut;
        case HttpFailure::TooLarge:
            return LoadFailure::TooLarge;
        case HttpFailure::Other:
            return LoadFailure::Other;
    }
    return LoadFailure::Other;
}

// The keys stay in `order` alone: the tree's own copy, which the app never reads, goes.
LoadedCatalog loadedCatalog(CatalogReading& reading) {
    reading.catalog->removeItem(keys::kOrder);
    return LoadedCatalog{std::move(*reading.catalog), std::move(reading.order), std::nullopt};
}

// Parses and checks bytes without printing: for bytes the cache held.
std::optional<LoadedCatalog> readQuietly(const std::string& body) {
    CatalogReading reading = readCatalog(std::span<const char>(body));
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        return std::nullopt;
    }
    return loadedCatalog(reading);
}

}  // namespace

DownloadReading readDownload(const HttpResult& result) {
    if (!result.body) {
        if (result.error) {
            printLine(std::string(kFetchErrorLine) + *result.error);
        }
        return {.loaded = std::nullopt,
                .failure = failureOf(result.failure.value_or(HttpFailure::Other))};
    }
    CatalogReading reading = readCatalog(std::span<const char>(*result.body));
    switch (reading.outcome) {
        case CatalogReading::Outcome::NotPropertyList:
            printLine(std::string(kParseErrorLine) + reading.parseError);
            return {.loaded = std::nullopt, .failure = LoadFailure::NotACatalog};
        case CatalogReading::Outcome::RootNotDictionary:
        case CatalogReading::Outcome::NoOrder:
            return {.loaded = std::nullopt, .failure = LoadFailure::NotACatalog};
        case CatalogReading::Outcome::Loaded:
            break;
    }
    return {.loaded = loadedCatalog(reading), .failure = LoadFailure::Other};
}

CatalogLoader::CatalogLoader(std::shared_ptr<HttpClient> http,
                             std::shared_ptr<MainThread> mainThread,
                             std::shared_ptr<CatalogCache> cache,
                             std::shared_ptr<CatalogSignatures> signatures)
    : http_(std::move(http)),
      mainThread_(std::move(mainThread)),
      cache_(std::move(cache)),
      signatures_(std::move(signatures)) {}

namespace {

// One load, from the request to what it posts. Lives in the HTTP client's completions.
struct LoadJob : std::enable_shared_from_this<LoadJob> {
    std::string url;
    CatalogLoader::Apply apply;
    CatalogLoader::Fail fail;
    std::shared_ptr<MainThread> mainThread;
    std::shared_ptr<CatalogCache> cache;
    // Weak: a pending transfer must not keep its own client alive. The signatures own the
    // client that fetches them, so they are held the same way.
    std::weak_ptr<HttpClient> http;
    std::weak_ptr<CatalogSignatures> signatures;
    bool signed_ = false;  // the build has keys: nothing is read before it verifies
    // What the catalog's request asked about; written before the request goes out.
    CacheValidators sent;

    // The catalog's download waits here for the signature's, and the other way round.
    std::mutex joinMutex;
    std::optional<HttpResult> catalogResult;    // guarded by joinMutex
    bool catalogConditional = false;            // guarded by joinMutex
    std::optional<HttpResult> signatureResult;  // guarded by joinMutex
    bool signatureAsked = false;                // guarded by joinMutex

    void start(const CacheValidators& validators) {
        std::shared_ptr<HttpClient> client = http.lock();
        if (!client) {
            return;
        }
        const bool conditional = validators.any();
        sent = validators;
        client->getConditional(ConditionalGet{.url = url,
                                              .ifNoneMatch = validators.etag,
                                              .ifModifiedSince = validators.lastModified},
                               [job = shared_from_this(), conditional](HttpResult result) {
                                   job->catalogArrived(std::move(result), conditional);
                               });
        if (!signed_) {
            return;
        }
        // Asked once per load, also when the catalog is asked for again without validators.
        {
            const std::lock_guard lock(joinMutex);
            if (std::exchange(signatureAsked, true)) {
                return;
            }
        }
        if (const auto trusted = signatures.lock()) {
            trusted->http().get(CatalogSignatures::signatureUrl(url),
                                [job = shared_from_this()](HttpResult result) {
                                    job->signatureArrived(std::move(result));
                                });
        }
    }

    void catalogArrived(HttpResult result, bool conditional) {
        if (!signed_) {
            completed(std::move(result), conditional);
            return;
        }
        std::unique_lock lock(joinMutex);
        catalogResult = std::move(result);
        catalogConditional = conditional;
        if (!signatureResult) {
            return;
        }
        HttpResult catalog = std::move(*std::exchange(catalogResult, std::nullopt));
        lock.unlock();
        completed(std::move(catalog), conditional);
    }

    void signatureArrived(HttpResult result) {
        std::unique_lock lock(joinMutex);
        signatureResult = std::move(result);
        if (!catalogResult) {
            return;
        }
        HttpResult catalog = std::move(*std::exchange(catalogResult, std::nullopt));
        const bool conditional = catalogConditional;
        lock.unlock();
        completed(std::move(catalog), conditional);
    }

    // The signature that came with this load (set before completed() runs on a signed load).
    const HttpResult& signature() {
        const std::lock_guard lock(joinMutex);
        return *signatureResult;
    }

    void completed(HttpResult result, bool conditional) {
        readCompletion(std::move(result), conditional);
        // The body, its copies and the tree's "order" are freed by now, most of them from the
        // middle of the heap, which would keep them resident next to the catalog it holds.
        returnFreeHeapPages();
    }

    void readCompletion(HttpResult result, bool conditional) {
        if (conditional && result.body && result.status == 304) {
            revalidated(result);
            return;
        }
        if (signed_ && result.body) {
            completedSigned(std::move(result));
            return;
        }
        DownloadReading reading = readDownload(result);
        if (reading.loaded) {
            // Bytes received and accepted go to the screen first, then are kept for the next
            // start and for offline use: the screen does not wait for the disk.
            deliver(std::move(*reading.loaded));
            if (cache) {
                cache->store(CachedCatalog{.body = std::move(*result.body),
                                           .signature = std::nullopt,
                                           .etag = std::move(result.etag),
                                           .lastModified = std::move(result.lastModified),
                                           .arrived = std::chrono::system_clock::now()});
            }
            return;
        }
        failed(reading.failure);
    }

    // A signed build's body: read only once it verifies against the signature that came with
    // it. The step is held until the catalog is posted and kept, so overlapping loads pass the
    // rollback check one at a time, in the order in which their catalogs reach the screen, and
    // the kept catalog is the last one to pass.
    void completedSigned(HttpResult result) {
        const auto trusted = signatures.lock();
        if (!trusted) {
            return;  // the loader is gone
        }
        const HttpResult& signatureDownload = signature();
        CatalogSignatures::Step step = trusted->lock();
        if (!step) {
            return;  // the loader is gone
        }
        const SignatureCheck check =
            trusted->verify(std::span<const char>(*result.body), signatureDownload, step);
        if (!check.accepted()) {
            printLine(std::string(kSignatureErrorLine) + check.reason);
            step.unlock();
            // A catalog that cannot be trusted is, for the screen, no catalog.
            failed(LoadFailure::NotACatalog);
            return;
        }
        DownloadReading reading = readDownload(result);
        if (!reading.loaded) {
            step.unlock();
            failed(reading.failure);
            return;
        }
        trusted->accept(check, step);
        reading.loaded->expires = check.expires;
        deliver(std::move(*reading.loaded));
        if (cache) {
            cache->store(CachedCatalog{.body = std::move(*result.body),
                                       .signature = signatureDownload.body,
                                       .etag = std::move(result.etag),
                                       .lastModified = std::move(result.lastModified),
                                       .arrived = std::chrono::system_clock::now()});
        }
    }

    // The cached catalog when it can be read, and in a signed build only when it verifies
    // against the signature kept with it (it is the last one accepted, so no newer one was).
    // In a signed build, `step` holds the signatures' lock.
    std::optional<LoadedCatalog> readCached(const CachedCatalog& cached, CatalogSignatures* trusted,
                                            const CatalogSignatures::Step& step,
                                            SignatureCheck* check = nullptr) {
        if (!signed_) {
            return readQuietly(cached.body);
        }
        const HttpResult kept{.body = cached.signature, .error = "no signature was kept"};
        SignatureCheck verified = trusted->verify(std::span<const char>(cached.body), kept, step);
        if (!verified.accepted()) {
            return std::nullopt;
        }
        std::optional<LoadedCatalog> loaded = readQuietly(cached.body);
        if (loaded) {
            loaded->expires = verified.expires;
        }
        if (check != nullptr) {
            *check = std::move(verified);
        }
        return loaded;
    }

    // The server says the catalog that the sent validators describe is still current: the
    // file's bytes go through the same checks as a fresh body. Should the file have gone bad, or
    // hold another catalog by now (an overlapping load kept a newer one), the catalog is asked
    // for again without validators. In a signed build the file is read, verified, recorded and
    // kept again in one step, as a fresh catalog is, so an overlapping load, of this instance
    // or another, that keeps a newer catalog does so wholly before or wholly after this one.
    void revalidated(const HttpResult& result) {
        std::shared_ptr<CatalogSignatures> trusted;
        CatalogSignatures::Step step;
        if (signed_) {
            trusted = signatures.lock();
            if (!trusted) {
                return;  // the loader is gone
            }
            step = trusted->lock();
            if (!step) {
                return;
            }
        }
        std::optional<CachedCatalog> cached = cache->read();
        if (cached && (cached->etag != sent.etag || cached->lastModified != sent.lastModified)) {
            cached.reset();
        }
        SignatureCheck check;
        std::optional<LoadedCatalog> loaded;
        // A catalog signed again without a change (as a daily job does, for a later expiry)
        // comes back 304 with a new signature beside it: that one is read and kept when it
        // verifies against the kept bytes; otherwise the kept signature stands. A copy kept
        // without a signature (by a build without keys) is fetched again whole, as ever.
        if (cached && trusted && cached->signature && signature().body &&
            signature().body != cached->signature) {
            CachedCatalog resigned = *cached;
            resigned.signature = signature().body;
            loaded = readCached(resigned, trusted.get(), step, &check);
            if (loaded) {
                cached = std::move(resigned);
            }
        }
        if (cached && !loaded) {
            loaded = readCached(*cached, trusted.get(), step, &check);
        }
        if (!loaded) {
            step.unlock();
            start(CacheValidators{});
            return;
        }
        if (trusted) {
            // Recorded again: a state file lost or damaged since is mended.
            trusted->accept(check, step);
        }
        // The server may send new validators with its 304; the arrival is now.
        cached->etag = result.etag ? result.etag : cached->etag;
        cached->lastModified = result.lastModified ? result.lastModified : cached->lastModified;
        cached->arrived = std::chrono::system_clock::now();
        deliver(std::move(*loaded));
        cache->store(*cached);
    }

    void deliver(LoadedCatalog loaded) {
        mainThread->post(
            [apply = apply, loaded = std::move(loaded)]() mutable { apply(std::move(loaded)); });
    }

    void failed(LoadFailure reason) {
        if (!fail) {
            return;
        }
        FailedLoad failure{.reason = reason, .fallback = std::nullopt, .fallbackArrived = {}};
        if (cache) {
            const auto trusted = signatures.lock();
            CatalogSignatures::Step step;
            if (trusted) {
                step = trusted->lock();
                if (!step) {
                    return;
                }
            }
            if (std::optional<CachedCatalog> cached = cache->read();
                cached && (!signed_ || trusted)) {
                failure.fallback = readCached(*cached, trusted.get(), step);
                failure.fallbackArrived = cached->arrived;
            }
        }
        mainThread->post(
            [fail = fail, failure = std::move(failure)]() mutable { fail(std::move(failure)); });
    }
};

}  // namespace

CatalogLoader::~CatalogLoader() {
    // Loads still running post to no one now: none of them waits any longer for another
    // process's lock, so that closing the app does not wait for it either.
    if (signatures_) {
        signatures_->stopWaiting();
    }
}

void CatalogLoader::load(const std::string& url, Apply apply, Fail fail) {
    // The completion keeps the main thread handle, and through `apply` and `fail` the screen's
    // state, alive until it has run, even if the screen goes away meanwhile.
    auto job = std::make_shared<LoadJob>();
    job->url = url;
    job->apply = std::move(apply);
    job->fail = std::move(fail);
    job->mainThread = mainThread_;
    job->cache = cache_;
    job->http = http_;
    job->signatures = signatures_;
    job->signed_ = signatures_ != nullptr;
    job->start(cache_ ? cache_->validators() : CacheValidators{});
}

}  // namespace orvalia
