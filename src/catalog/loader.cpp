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

// A line about a place of a load: the host's as it always was; a mirror's names the mirror
// after the line's first words ("Error fetching Plist data from a mirror: ADDRESS: ...").
std::string placeLine(std::string_view line, const std::string& mirror) {
    if (mirror.empty()) {
        return std::string(line);
    }
    if (line.ends_with(": ")) {
        line.remove_suffix(2);
    }
    return std::string(line) + " from a mirror: " + mirror + ": ";
}

// The keys stay in `order` alone: the tree's own copy, which the app never reads, goes.
LoadedCatalog loadedCatalog(CatalogReading& reading) {
    reading.catalog->removeItem(keys::kOrder);
    return LoadedCatalog{std::move(*reading.catalog), std::move(reading.order), std::nullopt};
}

// Reads bytes as a catalog; with a `parseLine`, bytes that are no property list print it and
// the reason (a fresh download does; bytes the cache held are read quietly).
DownloadReading readBody(std::span<const char> body, std::optional<std::string> parseLine) {
    CatalogReading reading = readCatalog(body);
    switch (reading.outcome) {
        case CatalogReading::Outcome::NotPropertyList:
            if (parseLine) {
                printLine(*parseLine + reading.parseError);
            }
            return {.loaded = std::nullopt, .failure = LoadFailure::NotACatalog};
        case CatalogReading::Outcome::RootNotDictionary:
        case CatalogReading::Outcome::NoOrder:
            return {.loaded = std::nullopt, .failure = LoadFailure::NotACatalog};
        case CatalogReading::Outcome::Loaded:
            break;
    }
    return {.loaded = loadedCatalog(reading), .failure = LoadFailure::Other};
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
    return readBody(std::span<const char>(*result.body), std::string(kParseErrorLine));
}

CatalogLoader::CatalogLoader(std::shared_ptr<HttpClient> http,
                             std::shared_ptr<MainThread> mainThread,
                             std::shared_ptr<CatalogCache> cache,
                             std::shared_ptr<CatalogSignatures> signatures, MirrorSettings mirrors)
    : http_(std::move(http)),
      mainThread_(std::move(mainThread)),
      cache_(std::move(cache)),
      signatures_(std::move(signatures)),
      mirrors_(std::move(mirrors)) {}

namespace {

// One load, from the request to what it posts. Lives in the HTTP client's completions.
struct LoadJob : std::enable_shared_from_this<LoadJob> {
    // The places to try, in turn: the catalog's address first (catalog/mirrors.h). One at a
    // time, so each is touched by the completions of its own requests alone.
    std::vector<CatalogAddress> places;
    std::size_t at = 0;  // the place being tried
    // With more than one place: each request's own limits (MirrorSettings).
    std::optional<std::chrono::milliseconds> connectLimit;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Why the place tried last failed.
    LoadFailure lastFailure = LoadFailure::Other;
    // The newest catalog that passed but had expired, held while the other places are tried.
    struct Expired {
        CachedCatalog bytes;
        std::uint64_t timestamp = 0;
    };
    std::optional<Expired> newestExpired;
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

    const CatalogAddress& place() const { return places[at]; }

    // Whether another place is left, and time to try it.
    bool morePlaces() const {
        return at + 1 < places.size() &&
               (!deadline || std::chrono::steady_clock::now() < *deadline);
    }

    void start(const CacheValidators& validators) {
        std::shared_ptr<HttpClient> client = http.lock();
        if (!client) {
            return;
        }
        // Validators go only to the place they came from.
        sent = validators.mirror == place().mirror ? validators : CacheValidators{};
        const bool conditional = sent.any();
        client->getConditional(ConditionalGet{.url = place().catalogUrl,
                                              .ifNoneMatch = sent.etag,
                                              .ifModifiedSince = sent.lastModified,
                                              .connectLimit = connectLimit,
                                              .deadline = deadline},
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
            trusted->http().getConditional(
                ConditionalGet{.url = CatalogSignatures::signatureUrl(place().catalogUrl),
                               .connectLimit = connectLimit,
                               .deadline = deadline},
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
        if (!result.body) {
            if (result.error) {
                printLine(placeLine(kFetchErrorLine, place().mirror) + *result.error);
            }
            placeFailed(failureOf(result.failure.value_or(HttpFailure::Other)));
            return;
        }
        std::optional<Held> held = holdLastStep();
        if (!held) {
            return;  // the loader is gone
        }
        CachedCatalog fresh{.body = std::move(*result.body),
                            .signature = signed_ ? signature().body : std::nullopt,
                            .etag = std::move(result.etag),
                            .lastModified = std::move(result.lastModified),
                            .arrived = std::chrono::system_clock::now(),
                            .mirror = place().mirror,
                            .mirrors = {}};
        const Settled settled = settle(std::move(fresh), Arrival::Downloaded, *held);
        if (settled.failure || settled.heldExpired) {
            held->step.unlock();
            placeFailed(settled.failure);
        }
    }

    // The place tried brought no catalog to deliver (`reason`: none, or one that expired and is
    // held): the next place is tried, or the load ends with what it has.
    void placeFailed(std::optional<LoadFailure> reason) {
        if (reason) {
            lastFailure = *reason;
        }
        if (!morePlaces()) {
            finish();
            return;
        }
        ++at;
        {
            // Both of the last place's downloads have completed by now.
            const std::lock_guard lock(joinMutex);
            catalogResult.reset();
            signatureResult.reset();
            signatureAsked = false;
        }
        start(cache ? cache->validators() : CacheValidators{});
    }

    // No place had a fresh catalog: the newest that passed but has expired, or the failure.
    void finish() {
        if (newestExpired) {
            std::optional<Held> held = holdLastStep();
            if (!held) {
                return;  // the loader is gone
            }
            CachedCatalog bytes = std::move(newestExpired->bytes);
            newestExpired.reset();
            if (!settle(std::move(bytes), Arrival::Held, *held).failure) {
                return;
            }
            held->step.unlock();
        }
        failed(lastFailure);
    }

    // How the bytes of a load's last step came.
    enum class Arrival {
        Downloaded,  // a fresh body: its refusal prints its line
        Confirmed,   // the kept copy that a 304 confirmed: refused quietly (it is fetched again)
        Fallback,    // the kept copy after a failed load: only verified and read, for the failure
        Held,        // the newest expired catalog of the places tried: checked again, quietly
    };

    // What the last step holds in a signed build: the signatures and their step, so that
    // overlapping loads pass the rollback check one at a time, in the order in which their
    // catalogs reach the screen, and the kept catalog is the last one to pass.
    struct Held {
        std::shared_ptr<CatalogSignatures> trusted;  // none in a build without keys
        CatalogSignatures::Step step;
    };
    // Absent when the loader is gone: its loads post to no one, and wait for no lock.
    std::optional<Held> holdLastStep() {
        Held held;
        if (!signed_) {
            return held;
        }
        held.trusted = signatures.lock();
        if (!held.trusted) {
            return std::nullopt;
        }
        held.step = held.trusted->lock();
        if (!held.step) {
            return std::nullopt;
        }
        return held;
    }

    struct Settled {
        std::optional<LoadedCatalog> fallback;  // the catalog of Arrival::Fallback
        std::optional<LoadFailure> failure;     // why the bytes are no catalog
        // The catalog passed but has expired, and waits while other places are tried.
        bool heldExpired = false;
    };

    // The load's last step, the same for a fresh download, a 304 and a fallback: in a signed build
    // the bytes verify against their signature (the one downloaded with them, or the one kept
    // beside them) and the floor; they read as a catalog; the signature's time is accepted as
    // its key's floor; the catalog goes to the screen, and then the bytes are kept as given (the
    // screen does not wait for the disk). A fallback is only verified and read, and comes back.
    // The caller holds the step throughout.
    Settled settle(CachedCatalog bytes, Arrival arrival, const Held& held) {
        const bool printing = arrival == Arrival::Downloaded;
        SignatureCheck check;
        if (held.trusted) {
            const HttpResult kept{.body = bytes.signature, .error = "no signature was kept"};
            check = held.trusted->verify(std::span<const char>(bytes.body),
                                         printing ? signature() : kept, held.step);
            if (!check.accepted()) {
                if (printing) {
                    printLine(placeLine(kSignatureErrorLine, bytes.mirror) + check.reason);
                }
                // A catalog that cannot be trusted is, for the screen, no catalog.
                return {.fallback = std::nullopt, .failure = LoadFailure::NotACatalog};
            }
        }
        DownloadReading reading = readBody(
            std::span<const char>(bytes.body),
            printing ? std::optional(placeLine(kParseErrorLine, bytes.mirror)) : std::nullopt);
        if (!reading.loaded) {
            return {.fallback = std::nullopt, .failure = reading.failure};
        }
        reading.loaded->expires = check.expires;
        reading.loaded->mirror = bytes.mirror;
        if (arrival == Arrival::Fallback) {
            return {.fallback = std::move(reading.loaded), .failure = std::nullopt};
        }
        // Another place may have a fresher catalog than one that has expired; if none has, the
        // newest of those that expired is delivered.
        if (arrival != Arrival::Held && check.expires &&
            catalogExpiredAt(*check.expires, secondsNow()) && (morePlaces() || newestExpired)) {
            const std::uint64_t timestamp = check.timestamp.value_or(0);
            if (!newestExpired || timestamp > newestExpired->timestamp) {
                newestExpired = Expired{.bytes = std::move(bytes), .timestamp = timestamp};
            }
            return {.fallback = std::nullopt, .failure = std::nullopt, .heldExpired = true};
        }
        if (held.trusted) {
            // After a 304 too: a state file lost or damaged since is mended.
            held.trusted->accept(check, held.step);
            // The places the next load tries are kept with the catalog that names them.
            MirrorReading mirrors = readMirrors(reading.loaded->catalog);
            if (arrival != Arrival::Confirmed) {
                for (const std::string& line : mirrors.ignored) {
                    printLine(line);
                }
            }
            bytes.mirrors = std::move(mirrors.folders);
        }
        deliver(std::move(*reading.loaded));
        if (cache) {
            cache->store(bytes);
        }
        return {};
    }

    // The server says the catalog that the sent validators describe is still current: the
    // file's bytes go through the same last step as a fresh body, kept again with the validators
    // the server sent and the time of now. Should the file have gone bad, or hold another catalog
    // by now (an overlapping load kept a newer one), the catalog is asked for again without
    // validators. In a signed build the file is read under the step, so an overlapping load, of
    // this instance or another, that keeps a newer catalog does so wholly before or wholly after
    // this one.
    void revalidated(const HttpResult& result) {
        std::optional<Held> held = holdLastStep();
        if (!held) {
            return;  // the loader is gone
        }
        std::optional<CachedCatalog> cached = cache->read();
        if (cached && (cached->etag != sent.etag || cached->lastModified != sent.lastModified ||
                       cached->mirror != place().mirror)) {
            cached.reset();
        }
        Settled settled{.fallback = std::nullopt, .failure = LoadFailure::NotACatalog};
        if (cached) {
            cached->etag = result.etag ? result.etag : cached->etag;
            cached->lastModified = result.lastModified ? result.lastModified : cached->lastModified;
            cached->arrived = std::chrono::system_clock::now();
            // A catalog signed again without a change (as a daily job does, for a later expiry)
            // comes back 304 with a new signature beside it: that one is read and kept when it
            // verifies against the kept bytes; otherwise the kept signature stands. A copy kept
            // without a signature (by a build without keys) is fetched again whole, as ever.
            if (held->trusted && cached->signature && signature().body &&
                signature().body != cached->signature) {
                CachedCatalog resigned = *cached;
                resigned.signature = signature().body;
                settled = settle(std::move(resigned), Arrival::Confirmed, *held);
            }
            if (settled.failure) {
                settled = settle(*cached, Arrival::Confirmed, *held);
            }
        }
        if (settled.heldExpired) {
            held->step.unlock();
            placeFailed(std::nullopt);
        } else if (settled.failure) {
            held->step.unlock();
            start(CacheValidators{});
        }
    }

    void deliver(LoadedCatalog loaded) {
        mainThread->post(
            [apply = apply, loaded = std::move(loaded)]() mutable { apply(std::move(loaded)); });
    }

    // The load brought no catalog: the failure goes to the screen with the kept catalog, read
    // as a fallback when it passes the last step's checks.
    void failed(LoadFailure reason) {
        if (!fail) {
            return;
        }
        FailedLoad failure{.reason = reason,
                           .fallback = std::nullopt,
                           .fallbackArrived = {},
                           .lastTried = place().mirror};
        if (cache) {
            const std::optional<Held> held = holdLastStep();
            if (!held) {
                return;  // the loader is gone
            }
            if (std::optional<CachedCatalog> cached = cache->read()) {
                failure.fallbackArrived = cached->arrived;
                failure.fallback = settle(std::move(*cached), Arrival::Fallback, *held).fallback;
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

std::vector<CatalogAddress> CatalogLoader::places(const std::string& url) const {
    // A build without keys reads its host alone: a mirror would be trusted on its certificate.
    if (!signatures_) {
        return {CatalogAddress{.catalogUrl = url, .mirror = {}}};
    }
    return sourcesInForce(url, cache_ ? cache_->mirrors() : std::vector<std::string>{},
                          mirrors_.builtIn);
}

void CatalogLoader::load(const std::string& url, Apply apply, Fail fail) {
    // The completion keeps the main thread handle, and through `apply` and `fail` the screen's
    // state, alive until it has run, even if the screen goes away meanwhile.
    auto job = std::make_shared<LoadJob>();
    job->places = places(url);
    if (job->places.size() > 1) {
        job->connectLimit = kPlaceConnectLimit;
        job->deadline = std::chrono::steady_clock::now() + mirrors_.loadLimit;
    }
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
