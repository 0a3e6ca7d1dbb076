// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <utility>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_signatures.h"
#include "catalog/loader.h"
#include "support/counting_http_client.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/lock_holder.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"
#include "support/refusing_port.h"

namespace orvalia {
namespace {

using testing::LoopbackServer;
using testing::MinisignSigner;
using testing::publisher;
using testing::stranger;
using Form = MinisignSigner::Form;

const std::string kCatalogPath = testing::kCatalogPath;
const std::string kSignaturePath = testing::kSignaturePath;

PublicKey keyOf(const MinisignSigner& signer) {
    return parsePublicKey(signer.publicKey()).value();
}

std::string exampleCatalog() {
    return testing::readFile(std::string(ORVALIA_FIXTURES) + "/example.plist");
}

// A loader of a build with public keys built in, against a real server, with the accepted
// timestamp kept in a folder of its own, and a cache when one is given (whose kept catalog is
// then a floor too).
class SignedLoad {
public:
    SignedLoad(std::vector<PublicKey> keys, std::string statePath,
               std::shared_ptr<CatalogCache> cache = nullptr)
        : catalogHttp_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient({.caFile = testing::testPki().caFile}))),
          signatureHttp_(std::make_shared<testing::CountingHttpClient>(makeCurlHttpClient(
              {.caFile = testing::testPki().caFile, .maxBodyBytes = kMaxSignatureBytes}))),
          loader_(std::make_shared<CatalogLoader>(
              catalogHttp_, mainThread_, cache,
              std::make_shared<CatalogSignatures>(std::move(keys), signatureHttp_,
                                                  AcceptedTimestamp(std::move(statePath)),
                                                  cache))) {}

    struct Outcome {
        std::optional<LoadedCatalog> applied;
        std::optional<FailedLoad> failed;
        std::string printed;
    };

    // Loads `url`, waits until both downloads have completed, then runs what was posted.
    Outcome load(const std::string& url) {
        Outcome outcome;
        const int catalogs = catalogHttp_->completed();
        const int signatures = signatureHttp_->completed();
        ::testing::internal::CaptureStdout();
        loader_->load(
            url, [&](LoadedCatalog loaded) { outcome.applied = std::move(loaded); },
            [&](FailedLoad failed) { outcome.failed = std::move(failed); });
        EXPECT_TRUE(catalogHttp_->waitForCompleted(catalogs + 1)) << "the catalog never arrived";
        EXPECT_TRUE(signatureHttp_->waitForCompleted(signatures + 1))
            << "the signature never arrived";
        // A catalog asked for again after a 304 for a cached copy that did not verify.
        EXPECT_TRUE(catalogHttp_->waitForAll()) << "a second request never completed";
        mainThread_->runPending();
        outcome.printed = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    const testing::CountingHttpClient& signatureClient() const { return *signatureHttp_; }

    // Begins a load and returns at once.
    void start(const std::string& url) {
        loader_->load(
            url, [](LoadedCatalog) {}, [](FailedLoad) {});
    }

private:
    std::shared_ptr<testing::QueueMainThread> mainThread_ =
        std::make_shared<testing::QueueMainThread>();
    std::shared_ptr<testing::CountingHttpClient> catalogHttp_;
    std::shared_ptr<testing::CountingHttpClient> signatureHttp_;
    std::shared_ptr<CatalogLoader> loader_;
};

CachedCatalog cachedCopy(std::string body, std::optional<std::string> signature) {
    return CachedCatalog{.body = std::move(body),
                         .signature = std::move(signature),
                         .etag = std::nullopt,
                         .lastModified = std::nullopt,
                         .arrived = std::chrono::system_clock::now()};
}

class SignedLoaderTest : public ::testing::Test {
protected:
    ~SignedLoaderTest() override { std::filesystem::remove_all(dir_); }

    std::string statePath(const std::string& name) const {
        return dir_ + "/" + name + "/orvalia-helper/catalog-timestamp";
    }

    const std::string dir_ = testing::makeTemporaryFolder();
};

TEST_F(SignedLoaderTest, EachSignatureCase) {
    const std::string catalog = exampleCatalog();
    const std::string wrongShape = "<plist version=\"1.0\"><array/></plist>";
    struct Case {
        std::string name;
        std::string body;                       // the catalog served
        std::optional<std::string> signature;   // the .minisig served, if any
        std::vector<PublicKey> keys;            // built in
        std::optional<std::uint64_t> accepted;  // accepted before
        bool applied;
        std::string reason;  // the refusal's reason, or a part of it; empty: no line
    };
    const std::vector<PublicKey> ours = {keyOf(publisher())};
    const std::vector<Case> cases = {
        {"hashed form", catalog, publisher().sign(catalog, Form::Hashed, 2000), ours, std::nullopt,
         true, ""},
        {"pure form", catalog, publisher().sign(catalog, Form::Pure, 2000), ours, 1999, true, ""},
        {"second of two built-in keys",
         catalog,
         publisher().sign(catalog, Form::Hashed, 2000),
         {keyOf(stranger()), keyOf(publisher())},
         std::nullopt,
         true,
         ""},
        {"the accepted catalog again", catalog, publisher().sign(catalog, Form::Hashed, 2000), ours,
         2000, true, ""},
        {"tampered bytes", catalog + "\n", publisher().sign(catalog, Form::Hashed, 2000), ours,
         1000, false, "the signature does not match the catalog's bytes"},
        {"stripped signature", catalog, std::nullopt, ours, 1000, false,
         "the server has no signature beside the catalog (HTTP 404)"},
        {"another key", catalog, stranger().sign(catalog, Form::Hashed, 2000), ours, 1000, false,
         "made with key " + keyIdText(keyOf(stranger()).id) + ", which is not trusted"},
        {"malformed file", catalog, "untrusted comment: x\nRWQ\n", ours, 1000, false,
         "the signature is not a minisign signature"},
        {"no timestamp", catalog, publisher().sign(catalog, Form::Hashed, std::nullopt, "v2"), ours,
         1000, false, "the trusted comment holds no timestamp"},
        {"older than the one accepted", catalog, publisher().sign(catalog, Form::Hashed, 2000),
         ours, 3000, false, "before the newest one accepted here"},
        {"timestamp in milliseconds", catalog,
         publisher().sign(catalog, Form::Hashed, 1797130968000), ours, 1000, false,
         "the trusted comment's timestamp 1797130968000 is not a time in seconds"},
        {"two timestamps", catalog,
         publisher().sign(catalog, Form::Hashed, std::nullopt, "timestamp:2000\ttimestamp:1000"),
         ours, 1000, false, "the trusted comment holds 2 timestamps, where minisign writes one"},
        {"signature over the body limit", catalog, std::string(kMaxSignatureBytes + 1, 'x'), ours,
         1000, false, "the signature could not be downloaded: Response body exceeds"},
        {"trusted comment edited", catalog,
         [&] {
             std::string signature = publisher().sign(catalog, Form::Hashed, 2000);
             const std::size_t at = signature.find("timestamp:2000");
             return signature.replace(at, 14, "timestamp:9999");
         }(),
         ours, 1000, false, "the trusted comment is not the one that was signed"},
        // Genuine, but no catalog: dropped as ever, and its time is not taken as accepted.
        {"signed body of the wrong shape", wrongShape,
         publisher().sign(wrongShape, Form::Hashed, 5000), ours, 1000, false, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LoopbackServer server;
        server.serve(kCatalogPath, 200, c.body);
        if (c.signature) {
            server.serve(kSignaturePath, 200, *c.signature, "application/octet-stream");
        }
        const AcceptedTimestamp state(statePath(std::to_string(i)));
        const KeyId key = keyOf(publisher()).id;
        if (c.accepted) {
            ASSERT_EQ(state.record(key, *c.accepted), std::nullopt);
        }
        const auto outcome = SignedLoad(c.keys, state.path()).load(server.catalogUrl());

        EXPECT_EQ(outcome.applied.has_value(), c.applied) << c.name;
        if (c.applied) {
            EXPECT_EQ(outcome.applied->order.front(), "1.2.1") << c.name;
            EXPECT_EQ(state.newest(key), 2000u) << c.name;
        } else {
            EXPECT_EQ(state.newest(key), c.accepted) << c.name << ": a refusal changes no state";
        }
        if (c.reason.empty()) {
            EXPECT_EQ(outcome.printed, "") << c.name;
        } else {
            EXPECT_TRUE(outcome.printed.starts_with(kSignatureErrorLine)) << outcome.printed;
            EXPECT_NE(outcome.printed.find(c.reason), std::string::npos)
                << c.name << ": " << outcome.printed;
            EXPECT_EQ(std::count(outcome.printed.begin(), outcome.printed.end(), '\n'), 1)
                << outcome.printed;
        }
        EXPECT_EQ(server.requestCount(kSignaturePath), 1) << c.name;
    }
}

// A newer catalog, then an older one that is genuinely signed: the older one is refused, by the
// state on disk and, where that cannot be written, by the memory of this run; the state that
// cannot be written costs one line on standard error, however many catalogs are accepted.
TEST_F(SignedLoaderTest, NoRollbackAfterANewerCatalog) {
    const std::string catalog = exampleCatalog();
    const std::string older = testing::catalogXml("<array><string>0.9.0</string></array>");
    testing::writeFile(dir_ + "/not-a-folder", "");
    struct Case {
        const char* name;
        std::string path;
        bool lockedElsewhere;  // by a process that keeps the lock for the whole run
        bool unwritable;
        std::string reason;  // the line's reason, when known
    };
    const std::string locked = statePath("locked");
    const std::vector<Case> cases = {
        {"a state folder", statePath("kept"), false, false, ""},
        {"a file in the folder's place", dir_ + "/not-a-folder/catalog-timestamp", false, true, ""},
        // Each load waits for the lock FileLock::kWaitLimit at most, then goes on as with a
        // file that cannot be written.
        {"a lock that another process keeps", locked, true, true,
         locked + ".lock stayed locked by another holder for " +
             std::to_string(FileLock::kWaitLimit.count()) + " s"},
    };
    for (const Case& c : cases) {
        const std::string& path = c.path;
        std::optional<testing::LockHolder> holder;
        if (c.lockedElsewhere) {
            holder.emplace(path + ".lock");
        }
        LoopbackServer server;
        SignedLoad load({keyOf(publisher())}, path);
        ::testing::internal::CaptureStderr();
        server.serve(kCatalogPath, 200, catalog);
        server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, 2000));
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(load.load(server.catalogUrl()).applied) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 2 * FileLock::kWaitLimit) << c.name;
        server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, 2100));
        EXPECT_TRUE(load.load(server.catalogUrl()).applied) << c.name;

        server.serve(kCatalogPath, 200, older);
        server.serve(kSignaturePath, 200, publisher().sign(older, Form::Pure, 1000));
        const auto refused = load.load(server.catalogUrl());
        EXPECT_FALSE(refused.applied) << c.name;
        EXPECT_TRUE(refused.printed.starts_with(kSignatureErrorLine)) << refused.printed;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.unwritable ? 1 : 0) << errors;
        if (c.unwritable) {
            EXPECT_TRUE(errors.starts_with("Cannot keep the newest accepted signing time in " +
                                           path + ": " + c.reason))
                << errors;
        }

        // A fresh start reads the state from disk.
        const auto restarted = SignedLoad({keyOf(publisher())}, path).load(server.catalogUrl());
        EXPECT_EQ(restarted.applied.has_value(), c.unwritable) << c.name;
    }
}

// The app closes while a load waits for the state file's lock that another process keeps: the
// loader and its clients go at once, not after the wait, and the abandoned load prints nothing.
// The catalog arrives after its signature, so the wait runs on the worker of the catalog's
// client, which the close joins.
TEST_F(SignedLoaderTest, ALoadThatWaitsForALockDoesNotHoldUpTheClose) {
    const std::string catalog = exampleCatalog();
    const std::string lockPath = statePath("closing") + ".lock";
    testing::LockHolder holder(lockPath);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto load = std::make_unique<SignedLoad>(std::vector<PublicKey>{keyOf(publisher())},
                                             statePath("closing"));
    const testing::CountingHttpClient& signatures = load->signatureClient();
    LoopbackServer server;
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        testing::waitFor([&] { return signatures.completed() == 1; });
        response.set_content(catalog, "application/x-plist");
    });
    server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, 2000));

    load->start(server.catalogUrl());
    EXPECT_TRUE(testing::eventually("the load waits for the lock", [&] {
        return testing::openDescriptorsOf(::getpid(), lockPath) == 1;
    }));
    const auto closing = std::chrono::steady_clock::now();
    load.reset();
    const auto closed = std::chrono::steady_clock::now() - closing;
    const std::string printed =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    EXPECT_LT(closed, FileLock::kWaitLimit / 5)
        << std::chrono::duration_cast<std::chrono::milliseconds>(closed).count() << " ms";
    EXPECT_EQ(printed, "");
    EXPECT_EQ(testing::openDescriptorsOf(::getpid(), lockPath), 0);
}

// A timestamp ahead of the clock: the catalog is shown, but it becomes the floor only within
// the tolerance, so a catalog signed at the right time afterwards is still read, after a
// restart too.
TEST_F(SignedLoaderTest, ATimestampAheadOfTheClockIsNoFloor) {
    const std::string catalog = exampleCatalog();
    const KeyId key = keyOf(publisher()).id;
    const std::uint64_t now = secondsNow();
    struct Case {
        const char* name;
        std::uint64_t signedAt;
        bool floor;
    };
    const Case cases[] = {
        {"a mistyped year", now + 10 * 365 * 86400, false},
        {"just beyond the tolerance", now + kFutureTolerance + 120, false},
        {"within the tolerance", now + 60, true},
    };
    for (const Case& c : cases) {
        const std::string path = statePath(c.name);
        LoopbackServer server;
        SignedLoad load({keyOf(publisher())}, path);
        server.serve(kCatalogPath, 200, catalog);
        server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, c.signedAt));
        const auto ahead = load.load(server.catalogUrl());
        EXPECT_TRUE(ahead.applied) << c.name;
        EXPECT_EQ(ahead.printed, "") << c.name;
        EXPECT_EQ(AcceptedTimestamp(path).newest(key),
                  c.floor ? std::optional<std::uint64_t>(c.signedAt) : std::nullopt)
            << c.name;

        server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, now - 10));
        EXPECT_EQ(load.load(server.catalogUrl()).applied.has_value(), !c.floor) << c.name;
        EXPECT_EQ(
            SignedLoad({keyOf(publisher())}, path).load(server.catalogUrl()).applied.has_value(),
            !c.floor)
            << c.name << ", after a restart";
    }
}

// Moving to a new key, as the README describes: a catalog of either key must reach the newest
// floor of both, so the old key's catalogs cannot be replayed once the new key has signed a newer
// one; a floor that went wrong (ahead of the clock) stays with its key, so the new key reaches
// every user again; an earlier build's single number holds for every key, also once a record
// has rewritten the file. Each load is a fresh start that reads the floors from the file.
TEST_F(SignedLoaderTest, AKeyRotationNeitherReplaysNorLocksOut) {
    const std::string catalog = exampleCatalog();
    const MinisignSigner& oldKey = publisher();
    const MinisignSigner& newKey = stranger();
    const std::vector<PublicKey> both = {keyOf(oldKey), keyOf(newKey)};
    struct Load {
        std::vector<PublicKey> keys;  // built in
        const MinisignSigner* signer;
        std::uint64_t signedAt;
        bool applied;
    };
    struct Case {
        const char* name;
        std::string file;  // the state file before the first load
        std::vector<Load> loads;
        std::uint64_t oldFloor;  // afterwards
        std::uint64_t newFloor;
    };
    const std::vector<Case> cases = {
        {"the old key's catalog replayed after the new key's",
         "",
         {
             {both, &oldKey, 2000, true},
             {both, &newKey, 1500, false},
             {both, &newKey, 3000, true},
             {both, &oldKey, 2000, false},
             {both, &oldKey, 2500, false},
             {both, &oldKey, 3100, true},
         },
         3100,
         3000},
        // As an earlier build, or a machine whose clock ran decades fast, would have left it.
        {"a floor in 2096 on the old key",
         keyIdText(keyOf(oldKey).id) + " 4000000000\n",
         {
             {both, &oldKey, 2000, false},
             {both, &newKey, 2000, true},
             {{keyOf(newKey)}, &newKey, 2000, true},
         },
         4000000000,
         2000},
        {"an earlier build's number, then a record",
         "3000\n",
         {
             {{keyOf(oldKey)}, &oldKey, 2500, false},
             {{keyOf(oldKey)}, &oldKey, 3500, true},
             // The next build has moved to the new key.
             {{keyOf(newKey)}, &newKey, 2500, false},
             {{keyOf(newKey)}, &newKey, 3200, true},
         },
         3500,
         3200},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const AcceptedTimestamp state(statePath("rotation" + std::to_string(i)));
        if (!c.file.empty()) {
            std::filesystem::create_directories(std::filesystem::path(state.path()).parent_path());
            testing::writeFile(state.path(), c.file);
        }
        LoopbackServer server;
        server.serve(kCatalogPath, 200, catalog);
        for (std::size_t step = 0; step < c.loads.size(); ++step) {
            const Load& load = c.loads[step];
            server.serve(kSignaturePath, 200,
                         load.signer->sign(catalog, Form::Hashed, load.signedAt));
            const auto outcome = SignedLoad(load.keys, state.path()).load(server.catalogUrl());
            EXPECT_EQ(outcome.applied.has_value(), load.applied) << c.name << ", load " << step;
            if (!load.applied) {
                EXPECT_NE(outcome.printed.find("before the newest one accepted here"),
                          std::string::npos)
                    << c.name << ", load " << step << ": " << outcome.printed;
            }
        }
        EXPECT_EQ(state.newest(keyOf(oldKey).id), c.oldFloor) << c.name;
        EXPECT_EQ(state.newest(keyOf(newKey).id), c.newFloor) << c.name;
    }
}

// A state file lost, damaged or in the way: the kept catalog's own signature still holds the
// floor, the trouble costs one line on standard error for the whole run, and the next catalog
// accepted mends the file where it can be written.
TEST_F(SignedLoaderTest, TheKeptCatalogHoldsTheFloorWhenTheStateFileCannot) {
    const std::string kept = exampleCatalog();
    const std::string older = testing::catalogXml("<array><string>0.9.0</string></array>");
    const std::string newer = testing::versionsCatalog({"1.3.0"});
    const KeyId key = keyOf(publisher()).id;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        const char* line;  // the line on standard error, if any
        bool mended;
    };
    const std::string cannotRead = "Cannot read the newest accepted signing times in ";
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, nullptr, true},
        {"garbled", [](const std::string& path) { testing::writeFile(path, "\x01\x7f zz\n"); },
         "the file is damaged", true},
        {"cut short",
         [&](const std::string& path) { testing::writeFile(path, keyIdText(key).substr(0, 3)); },
         "the file is damaged", true},
        {"overlong",
         [](const std::string& path) {
             testing::writeFile(path, std::string(AcceptedTimestamp::kMaxFileBytes + 1, '9'));
         },
         "File too large", true},
        {"a folder in its place",
         [](const std::string& path) { std::filesystem::create_directories(path); },
         "Invalid argument", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string path = statePath(std::to_string(i));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        c.damage(path);
        const auto cache =
            std::make_shared<CatalogCache>(dir_ + "/cache" + std::to_string(i), 1024 * 1024);
        ASSERT_TRUE(cache->store(cachedCopy(kept, publisher().sign(kept, Form::Hashed, 3000))));

        LoopbackServer server;
        SignedLoad load({keyOf(publisher())}, path, cache);
        ::testing::internal::CaptureStderr();
        server.serve(kCatalogPath, 200, older);
        server.serve(kSignaturePath, 200, publisher().sign(older, Form::Hashed, 2000));
        const auto refused = load.load(server.catalogUrl());
        server.serve(kCatalogPath, 200, newer);
        server.serve(kSignaturePath, 200, publisher().sign(newer, Form::Hashed, 4000));
        const auto accepted = load.load(server.catalogUrl());
        server.serve(kCatalogPath, 200, older);
        server.serve(kSignaturePath, 200, publisher().sign(older, Form::Hashed, 3500));
        const auto refusedAgain = load.load(server.catalogUrl());
        const std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(refused.applied) << c.name;
        EXPECT_NE(refused.printed.find("(1970-01-01 00:50:00 UTC)"), std::string::npos)
            << c.name << ": " << refused.printed;
        EXPECT_TRUE(accepted.applied) << c.name;
        EXPECT_FALSE(refusedAgain.applied) << c.name;
        if (c.line == nullptr) {
            EXPECT_EQ(errors, "") << c.name;
        } else {
            EXPECT_EQ(errors, cannotRead + path + ": " + c.line + "\n") << c.name;
        }
        EXPECT_EQ(AcceptedTimestamp(path).newest(key),
                  c.mended ? std::optional<std::uint64_t>(4000) : std::nullopt)
            << c.name;
    }
}

// The cache keeps each accepted catalog with its signature; a cached copy, as a fallback or
// confirmed by a 304, is read only when it verifies again.
TEST_F(SignedLoaderTest, TheCachedCatalogIsVerifiedWheneverItIsRead) {
    const std::string catalog = exampleCatalog();
    const std::string signature = publisher().sign(catalog, Form::Hashed, 2000);
    const auto cache = std::make_shared<CatalogCache>(dir_ + "/cache", 1024 * 1024);
    LoopbackServer server;
    std::string served = catalog;
    server.handle(kCatalogPath, [&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_content(served, "application/x-plist");
    });
    server.serve(kSignaturePath, 200, signature, "application/octet-stream");
    SignedLoad load({keyOf(publisher())}, statePath("cache"), cache);

    ASSERT_TRUE(load.load(server.catalogUrl()).applied);
    ASSERT_TRUE(cache->read());
    EXPECT_EQ(cache->read()->signature, signature);

    // Confirmed by the server: read from the cache after it verified.
    const auto confirmed = load.load(server.catalogUrl());
    EXPECT_TRUE(confirmed.applied);
    EXPECT_EQ(confirmed.printed, "");
    EXPECT_EQ(server.requestCount(kCatalogPath), 2);

    // A cached copy without its signature (kept by a build without keys) is not trusted: the
    // catalog is fetched again in full and verified.
    CachedCatalog unsigned_ = *cache->read();
    unsigned_.signature.reset();
    ASSERT_TRUE(cache->store(unsigned_));
    EXPECT_TRUE(load.load(server.catalogUrl()).applied);
    EXPECT_EQ(server.requestCount(kCatalogPath), 4) << "the 304, then the full request";
    EXPECT_EQ(cache->read()->signature, signature) << "the full catalog is kept signed again";

    // A refused catalog falls back on the cached one, which verifies.
    served = catalog + " ";
    ASSERT_TRUE(cache->store(cachedCopy(catalog, signature)));
    auto refused = load.load(server.catalogUrl());
    EXPECT_FALSE(refused.applied);
    EXPECT_TRUE(refused.printed.starts_with(kSignatureErrorLine)) << refused.printed;
    ASSERT_TRUE(refused.failed);
    EXPECT_EQ(refused.failed->reason, LoadFailure::NotACatalog);
    ASSERT_TRUE(refused.failed->fallback);
    EXPECT_EQ(refused.failed->fallback->order.front(), "1.2.1");

    // No fallback from a cached copy that does not verify.
    for (const CachedCatalog& bad : {
             cachedCopy(catalog, std::nullopt),
             cachedCopy(catalog + "\n", signature),
             cachedCopy(catalog, stranger().sign(catalog, Form::Hashed, 2000)),
         }) {
        ASSERT_TRUE(cache->store(bad));
        refused = load.load(server.catalogUrl());
        ASSERT_TRUE(refused.failed);
        EXPECT_FALSE(refused.failed->fallback);
        EXPECT_EQ(std::count(refused.printed.begin(), refused.printed.end(), '\n'), 1)
            << refused.printed;
    }
}

// The signature's expiry comes with the catalog on each road to the screen: fresh, confirmed by
// the server (304), signed again without a change, and kept for a failed load; a catalog signed
// without one has none.
TEST_F(SignedLoaderTest, TheExpiryComesWithTheCatalog) {
    const std::string catalog = exampleCatalog();
    const auto cache = std::make_shared<CatalogCache>(dir_ + "/expiry-cache", 1024 * 1024);
    LoopbackServer server;
    int status = 200;
    server.handle(kCatalogPath, [&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        response.status = status;
        if (status == 200 && request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_content(status == 200 ? catalog : "Internal Server Error", "text/plain");
    });
    server.serve(kSignaturePath, 200,
                 publisher().sign(catalog, Form::Hashed, std::nullopt,
                                  "timestamp:2000 expires:90000 file:vs.plist"),
                 "application/octet-stream");
    SignedLoad load({keyOf(publisher())}, statePath("expiry"), cache);

    const auto fresh = load.load(server.catalogUrl());
    ASSERT_TRUE(fresh.applied) << fresh.printed;
    EXPECT_EQ(fresh.applied->expires, 90000u);
    const auto confirmed = load.load(server.catalogUrl());
    ASSERT_TRUE(confirmed.applied) << confirmed.printed;
    EXPECT_EQ(confirmed.applied->expires, 90000u);
    EXPECT_EQ(server.requestCount(kCatalogPath), 2);
    status = 500;
    const auto failed = load.load(server.catalogUrl());
    ASSERT_TRUE(failed.failed && failed.failed->fallback);
    EXPECT_EQ(failed.failed->fallback->expires, 90000u);

    // Signed again, the same bytes: the server confirms the catalog, and the new signature is
    // read and kept with it.
    status = 200;
    server.serve(kSignaturePath, 200,
                 publisher().sign(catalog, Form::Hashed, std::nullopt,
                                  "timestamp:2500 expires:180000 file:vs.plist"),
                 "application/octet-stream");
    const auto resigned = load.load(server.catalogUrl());
    ASSERT_TRUE(resigned.applied) << resigned.printed;
    EXPECT_EQ(resigned.applied->expires, 180000u);
    EXPECT_EQ(server.requestCount(kCatalogPath), 4) << "a 304, not a second request";
    EXPECT_EQ(load.load(server.catalogUrl()).applied->expires, 180000u);
    status = 500;
    EXPECT_EQ(load.load(server.catalogUrl()).failed->fallback->expires, 180000u)
        << "the new signature is kept";
    // One that does not verify, or is older than the kept one, leaves the kept one standing.
    status = 200;
    server.serve(kSignaturePath, 200,
                 publisher().sign(catalog, Form::Hashed, std::nullopt,
                                  "timestamp:2400 expires:270000 file:vs.plist"),
                 "application/octet-stream");
    EXPECT_EQ(load.load(server.catalogUrl()).applied->expires, 180000u);
    server.serve(kSignaturePath, 200, stranger().sign(catalog, Form::Hashed, 2600),
                 "application/octet-stream");
    EXPECT_EQ(load.load(server.catalogUrl()).applied->expires, 180000u);

    server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, 3000),
                 "application/octet-stream");
    ASSERT_TRUE(cache->store(cachedCopy("", std::nullopt)));
    const auto without = load.load(server.catalogUrl());
    ASSERT_TRUE(without.applied) << without.printed;
    EXPECT_EQ(without.applied->expires, std::nullopt);
}

// Whether another holder has the lock file locked now.
bool lockedElsewhere(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // ends a lock this probe took
    return held;
}

// Two instances of the app load at once: one has the server confirm its kept catalog (304) and
// is still posting it when the other accepts a newer catalog. Verifying, recording and keeping
// are one step for both, so the older catalog is never kept over the newer one, whose offline
// fallback then still verifies.
TEST_F(SignedLoaderTest, AnOverlappingRevalidationKeepsTheNewerCatalog) {
    const std::string older = testing::versionsCatalog({"1.0.0"});
    const std::string newer = testing::versionsCatalog({"2.0.0"});
    const std::string olderSignature = publisher().sign(older, Form::Hashed, 1000);
    const std::string cacheFolder = dir_ + "/cache";
    const std::string state = statePath("overlap");
    CachedCatalog keptOlder = cachedCopy(older, olderSignature);
    keptOlder.etag = "\"v1\"";
    ASSERT_TRUE(CatalogCache(cacheFolder, 1024 * 1024).store(keptOlder));

    // The first block that the revalidating instance posts waits until the other instance's
    // load is over, or has begun while this instance holds the step's lock throughout.
    class GatedMainThread final : public MainThread {
    public:
        std::function<bool()> open;
        std::atomic<bool> waiting{false};
        testing::QueueMainThread queue;
        void post(Block block) override {
            if (!posted_.exchange(true)) {
                waiting = true;
                EXPECT_TRUE(testing::eventually("the other instance's load began", open));
            }
            queue.post(std::move(block));
        }

    private:
        std::atomic<bool> posted_{false};
    };
    struct Instance {
        std::shared_ptr<testing::CountingHttpClient> catalogs;
        std::shared_ptr<testing::CountingHttpClient> signatures;
        std::shared_ptr<CatalogCache> cache;
        std::unique_ptr<CatalogLoader> loader;
    };
    const auto instance = [&](std::shared_ptr<MainThread> mainThread) {
        Instance made{
            .catalogs = std::make_shared<testing::CountingHttpClient>(
                makeCurlHttpClient({.caFile = testing::testPki().caFile})),
            .signatures = std::make_shared<testing::CountingHttpClient>(makeCurlHttpClient(
                {.caFile = testing::testPki().caFile, .maxBodyBytes = kMaxSignatureBytes})),
            .cache = std::make_shared<CatalogCache>(cacheFolder, 1024 * 1024),
            .loader = nullptr};
        made.loader = std::make_unique<CatalogLoader>(
            made.catalogs, std::move(mainThread), made.cache,
            std::make_shared<CatalogSignatures>(std::vector<PublicKey>{keyOf(publisher())},
                                                made.signatures, AcceptedTimestamp(state),
                                                made.cache));
        return made;
    };
    auto gated = std::make_shared<GatedMainThread>();
    auto otherMain = std::make_shared<testing::QueueMainThread>();
    Instance revalidating = instance(gated);
    Instance fresh = instance(otherMain);

    LoopbackServer server;
    const std::string freshUrl = server.baseUrl() + "/fresh/vs.plist";
    server.handle(kCatalogPath, [&](const httplib::Request& request, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_content(older, "application/x-plist");
    });
    server.serve(kSignaturePath, 200, olderSignature, "application/octet-stream");
    server.handle("/fresh/vs.plist", [&](const httplib::Request&, httplib::Response& response) {
        testing::waitFor([&] { return gated->waiting.load(); });
        response.set_header("ETag", "\"v2\"");
        response.set_content(newer, "application/x-plist");
    });
    server.serve("/fresh/vs.plist.minisig", 200, publisher().sign(newer, Form::Hashed, 2000));
    bool heldThroughout = true;
    gated->open = [&] {
        heldThroughout = heldThroughout && lockedElsewhere(state + ".lock");
        return fresh.catalogs->completed() >= 1 ||
               (heldThroughout && fresh.catalogs->completionBegan(freshUrl));
    };

    std::vector<std::string> applied;
    const auto apply = [&](LoadedCatalog loaded) { applied.push_back(loaded.order.front()); };
    revalidating.loader->load(server.catalogUrl(), apply);
    fresh.loader->load(freshUrl, apply);
    ASSERT_TRUE(testing::eventually("both loads posted", [&] {
        return gated->queue.queued() == 1 && otherMain->queued() == 1;
    }));
    ASSERT_TRUE(revalidating.catalogs->waitForAll() && revalidating.signatures->waitForAll() &&
                fresh.catalogs->waitForAll() && fresh.signatures->waitForAll());
    gated->queue.runPending();
    otherMain->runPending();
    EXPECT_EQ(applied, (std::vector<std::string>{"1.0.0", "2.0.0"}));
    ASSERT_TRUE(fresh.cache->read());
    EXPECT_EQ(fresh.cache->read()->body, newer) << "the older catalog was kept over the newer one";

    // Offline at the next start: the fallback is the newer catalog, which verifies.
    const testing::RefusingPort refusing;
    const std::string gone = refusing.catalogUrl();
    auto nextMain = std::make_shared<testing::QueueMainThread>();
    Instance next = instance(nextMain);
    std::optional<FailedLoad> offline;
    next.loader->load(gone, apply, [&](FailedLoad failed) { offline = std::move(failed); });
    ASSERT_TRUE(nextMain->runUntil([&] { return offline.has_value(); }));
    ASSERT_TRUE(offline->fallback) << "the kept catalog was refused";
    EXPECT_EQ(offline->fallback->order.front(), "2.0.0");
}

TEST_F(SignedLoaderTest, FailedDownloadsPrintTheirOwnLines) {
    const testing::RefusingPort refusing;
    const std::string gone = refusing.catalogUrl();
    const auto unreachable = SignedLoad({keyOf(publisher())}, statePath("a")).load(gone);
    EXPECT_FALSE(unreachable.applied);
    EXPECT_TRUE(unreachable.printed.starts_with(kFetchErrorLine)) << unreachable.printed;
    EXPECT_EQ(std::count(unreachable.printed.begin(), unreachable.printed.end(), '\n'), 1);

    // The catalog arrives but its signature cannot be fetched (a redirect to plain HTTP).
    LoopbackServer server;
    std::unique_ptr<LoopbackServer> plain = LoopbackServer::plainHttp();
    server.serve(kCatalogPath, 200, exampleCatalog());
    server.handle(kSignaturePath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain->baseUrl() + kSignaturePath);
    });
    const auto noSignature =
        SignedLoad({keyOf(publisher())}, statePath("b")).load(server.catalogUrl());
    EXPECT_FALSE(noSignature.applied);
    EXPECT_TRUE(noSignature.printed.starts_with(std::string(kSignatureErrorLine) +
                                                "the signature could not be downloaded: "))
        << noSignature.printed;
}

TEST_F(SignedLoaderTest, OnlyABuildWithKeysAsksForSignatures) {
    EXPECT_EQ(makeCatalogSignatures("", {}, statePath("x"), nullptr), nullptr);
    EXPECT_EQ(makeCatalogSignatures(" ; ", {}, statePath("x"), nullptr), nullptr);
    const auto two = makeCatalogSignatures(publisher().publicKey() + " " + stranger().publicKey(),
                                           {}, statePath("x"), nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->keys().size(), 2u);
    // A key list that cannot be read trusts nothing, rather than everything.
    const auto broken = makeCatalogSignatures("RWQbroken", {}, statePath("x"), nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->keys().empty());

    // Without keys: one GET, no signature asked for, the same lines as ever.
    LoopbackServer server;
    server.serve(kCatalogPath, 200, exampleCatalog());
    auto http = std::make_shared<testing::CountingHttpClient>(
        makeCurlHttpClient({.caFile = testing::testPki().caFile}));
    auto mainThread = std::make_shared<testing::QueueMainThread>();
    CatalogLoader loader(http, mainThread);
    bool applied = false;
    loader.load(server.catalogUrl(), [&](LoadedCatalog) { applied = true; });
    ASSERT_TRUE(http->waitForCompleted(1));
    mainThread->runPending();
    EXPECT_TRUE(applied);
    EXPECT_EQ(server.requestCount(kCatalogPath), 1);
    EXPECT_EQ(server.requestCount(kSignaturePath), 0);
}

}  // namespace
}  // namespace orvalia
