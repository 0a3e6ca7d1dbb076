#include "catalog/loader.h"

#include <span>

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

// Parses and checks bytes without printing: for bytes the cache held.
std::optional<LoadedCatalog> readQuietly(const std::string& body) {
    CatalogReading reading = readCatalog(std::span<const char>(body));
    if (reading.outcome != CatalogReading::Outcome::Loaded) {
        return std::nullopt;
    }
    return LoadedCatalog{std::move(*reading.catalog), std::move(reading.order)};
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
    return {.loaded = LoadedCatalog{std::move(*reading.catalog), std::move(reading.order)},
            .failure = LoadFailure::Other};
}

std::optional<LoadedCatalog> completeDownload(const HttpResult& result) {
    return readDownload(result).loaded;
}

CatalogLoader::CatalogLoader(std::shared_ptr<HttpClient> http,
                             std::shared_ptr<MainThread> mainThread,
                             std::shared_ptr<CatalogCache> cache)
    : http_(std::move(http)), mainThread_(std::move(mainThread)), cache_(std::move(cache)) {}

namespace {

// One load, from the request to what it posts. Lives in the HTTP client's completions.
struct LoadJob : std::enable_shared_from_this<LoadJob> {
    std::string url;
    CatalogLoader::Apply apply;
    CatalogLoader::Fail fail;
    std::shared_ptr<MainThread> mainThread;
    std::shared_ptr<CatalogCache> cache;
    // Weak: a pending transfer must not keep its own client alive.
    std::weak_ptr<HttpClient> http;

    void start(const CacheValidators& validators) {
        std::shared_ptr<HttpClient> client = http.lock();
        if (!client) {
            return;
        }
        const bool conditional = validators.any();
        client->getConditional(ConditionalGet{.url = url,
                                              .ifNoneMatch = validators.etag,
                                              .ifModifiedSince = validators.lastModified},
                               [job = shared_from_this(), conditional](HttpResult result) {
                                   job->completed(std::move(result), conditional);
                               });
    }

    void completed(HttpResult result, bool conditional) {
        if (conditional && result.body && result.status == 304) {
            revalidated(result);
            return;
        }
        DownloadReading reading = readDownload(result);
        if (reading.loaded) {
            // Bytes received and accepted: kept for the next start and for offline use.
            if (cache) {
                cache->store(CachedCatalog{.body = std::move(*result.body),
                                           .signature = std::nullopt,
                                           .etag = std::move(result.etag),
                                           .lastModified = std::move(result.lastModified),
                                           .arrived = std::chrono::system_clock::now()});
            }
            deliver(std::move(*reading.loaded));
            return;
        }
        failed(reading.failure);
    }

    // The server says the cached catalog is still current: it goes through the same checks as a
    // fresh body. Should the file have gone bad meanwhile, the catalog is asked for again
    // without validators.
    void revalidated(const HttpResult& result) {
        std::optional<CachedCatalog> cached = cache->read();
        std::optional<LoadedCatalog> loaded = cached ? readQuietly(cached->body) : std::nullopt;
        if (!loaded) {
            start(CacheValidators{});
            return;
        }
        // The server may send new validators with its 304; the arrival is now.
        cached->etag = result.etag ? result.etag : cached->etag;
        cached->lastModified = result.lastModified ? result.lastModified : cached->lastModified;
        cached->arrived = std::chrono::system_clock::now();
        cache->store(*cached);
        deliver(std::move(*loaded));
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
            if (std::optional<CachedCatalog> cached = cache->read()) {
                failure.fallback = readQuietly(cached->body);
                failure.fallbackArrived = cached->arrived;
            }
        }
        mainThread->post(
            [fail = fail, failure = std::move(failure)]() mutable { fail(std::move(failure)); });
    }
};

}  // namespace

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
    job->start(cache_ ? cache_->validators() : CacheValidators{});
}

}  // namespace orvalia
