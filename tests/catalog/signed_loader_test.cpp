// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_signatures.h"
#include "catalog/loader.h"
#include "support/counting_http_client.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"

namespace orvalia {
namespace {

using testing::LoopbackServer;
using testing::MinisignSigner;
using Form = MinisignSigner::Form;

const std::string kCatalogPath = testing::kCatalogPath;
const std::string kSignaturePath = kCatalogPath + ".minisig";

const MinisignSigner& publisher() {
    static const MinisignSigner keys;
    return keys;
}

const MinisignSigner& stranger() {
    static const MinisignSigner keys;
    return keys;
}

PublicKey keyOf(const MinisignSigner& signer) {
    return parsePublicKey(signer.publicKey()).value();
}

std::string exampleCatalog() {
    return testing::readFile(std::string(ORVALIA_FIXTURES) + "/example.plist");
}

// A loader of a build with public keys built in, against a real server, with the accepted
// timestamp kept in a folder of its own, and a cache when one is given.
class SignedLoad {
public:
    SignedLoad(std::vector<PublicKey> keys, std::string statePath,
               std::shared_ptr<CatalogCache> cache = nullptr)
        : catalogHttp_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient({.caFile = testing::testPki().caFile}))),
          signatureHttp_(std::make_shared<testing::CountingHttpClient>(makeCurlHttpClient(
              {.caFile = testing::testPki().caFile, .maxBodyBytes = kMaxSignatureBytes}))),
          loader_(std::make_shared<CatalogLoader>(
              catalogHttp_, mainThread_, std::move(cache),
              std::make_shared<CatalogSignatures>(std::move(keys), signatureHttp_,
                                                  AcceptedTimestamp(std::move(statePath))))) {}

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
        if (c.accepted) {
            ASSERT_EQ(state.record(*c.accepted), std::nullopt);
        }
        const auto outcome = SignedLoad(c.keys, state.path()).load(server.catalogUrl());

        EXPECT_EQ(outcome.applied.has_value(), c.applied) << c.name;
        if (c.applied) {
            EXPECT_EQ(outcome.applied->order.front(), "1.2.1") << c.name;
            EXPECT_EQ(state.newest(), 2000u) << c.name;
        } else {
            EXPECT_EQ(state.newest(), c.accepted) << c.name << ": a refusal changes no state";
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
// state on disk and, where that cannot be written, by the memory of this run.
TEST_F(SignedLoaderTest, NoRollbackAfterANewerCatalog) {
    const std::string catalog = exampleCatalog();
    const std::string older = testing::catalogXml("<array><string>0.9.0</string></array>");
    testing::writeFile(dir_ + "/not-a-folder", "");
    for (const std::string& path : {statePath("kept"), dir_ + "/not-a-folder/catalog-timestamp"}) {
        LoopbackServer server;
        SignedLoad load({keyOf(publisher())}, path);
        server.serve(kCatalogPath, 200, catalog);
        server.serve(kSignaturePath, 200, publisher().sign(catalog, Form::Hashed, 2000));
        EXPECT_TRUE(load.load(server.catalogUrl()).applied) << path;

        server.serve(kCatalogPath, 200, older);
        server.serve(kSignaturePath, 200, publisher().sign(older, Form::Pure, 1000));
        const auto refused = load.load(server.catalogUrl());
        EXPECT_FALSE(refused.applied) << path;
        EXPECT_TRUE(refused.printed.starts_with(kSignatureErrorLine)) << refused.printed;

        // A fresh start reads the state from disk.
        const auto restarted = SignedLoad({keyOf(publisher())}, path).load(server.catalogUrl());
        EXPECT_EQ(restarted.applied.has_value(), path.find("not-a-folder") != std::string::npos)
            << path;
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

TEST_F(SignedLoaderTest, FailedDownloadsPrintTheirOwnLines) {
    std::string gone;
    {
        LoopbackServer server;
        gone = server.catalogUrl();
    }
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
    EXPECT_EQ(makeCatalogSignatures("", {}, statePath("x")), nullptr);
    EXPECT_EQ(makeCatalogSignatures(" ; ", {}, statePath("x")), nullptr);
    const auto two = makeCatalogSignatures(publisher().publicKey() + " " + stranger().publicKey(),
                                           {}, statePath("x"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->keys().size(), 2u);
    // A key list that cannot be read trusts nothing, rather than everything.
    const auto broken = makeCatalogSignatures("RWQbroken", {}, statePath("x"));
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
