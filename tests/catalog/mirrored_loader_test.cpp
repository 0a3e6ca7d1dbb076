// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// A build with keys that reads its catalog from its host or, when that fails, from mirrors: a
// real HTTPS server on loopback for the host and for each of two mirrors, the loader the app
// builds, and this user's cache and state in a folder of the test's own.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_cache.h"
#include "catalog/catalog_source.h"
#include "catalog/mirrors.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"
#include "support/refusing_port.h"
#include "support/test_pki.h"

namespace orvalia {
namespace {

using namespace std::chrono_literals;
using testing::kCatalogPath;
using testing::LoopbackServer;
using testing::MinisignSigner;
using testing::publisher;
using testing::stranger;

const std::string kSignaturePath = testing::kSignaturePath;
// Far ahead, and long past.
const std::uint64_t kNever = 4'000'000'000;
// kLongAgo is used as an expiry below the signing timestamps of 2000 to 2500 that carry one, so
// those catalogs are already expired; kNever lies far ahead.
constexpr std::uint64_t kLongAgo = 3000;

// Keeps the trailing slash, as catalogUrlIn and the mirror lists expect a folder.
std::string folderOf(const LoopbackServer& server) {
    return server.baseUrl() + "/orvalia/";
}

// A catalog whose first build is `version`, naming `mirrors`.
std::string catalogOf(const std::string& version, const std::vector<std::string>& mirrors = {}) {
    // The build's own entry plus, when given, a top-level mirrors array of folders alongside it.
    std::string entries =
        "<key>" + version + "</key><dict><key>version</key><string>" + version + "</string></dict>";
    if (!mirrors.empty()) {
        entries += "<key>mirrors</key><array>";
        for (const std::string& mirror : mirrors) {
            entries += "<string>" + mirror + "</string>";
        }
        entries += "</array>";
    }
    return testing::catalogXml("<array><string>" + version + "</string></array>", entries);
}

std::string signatureOf(const std::string& body, std::uint64_t timestamp,
                        std::optional<std::uint64_t> expires = std::nullopt,
                        const MinisignSigner& signer = publisher()) {
    // Builds the signature's comment. For example, timestamp 2000 with expiry 3000 gives
    // "timestamp:2000 expires:3000 file:vs.plist".
    std::string comment = "timestamp:" + std::to_string(timestamp);
    if (expires) {
        comment += " expires:" + std::to_string(*expires);
    }
    return signer.sign(body, MinisignSigner::Form::Hashed, std::nullopt,
                       comment + " file:vs.plist");
}

// What one place serves.
struct Served {
    // Down by default, so a default Served is a place that refuses connections.
    enum class Kind { Down, Status503, Signed, ForeignKey } kind = Kind::Down;
    std::string version = std::string();
    std::uint64_t timestamp = 0;
    std::optional<std::uint64_t> expires = std::nullopt;
};

Served down() {
    return {};
}
Served answers503() {
    return {.kind = Served::Kind::Status503};
}
Served signedCatalog(std::string version, std::uint64_t timestamp,
                     std::optional<std::uint64_t> expires = std::nullopt) {
    return {.kind = Served::Kind::Signed,
            .version = std::move(version),
            .timestamp = timestamp,
            .expires = expires};
}
Served foreignKey(std::string version, std::uint64_t timestamp) {
    return {
        .kind = Served::Kind::ForeignKey, .version = std::move(version), .timestamp = timestamp};
}

// One place: a server, or a port that refuses every connection.
class Place {
public:
    // Down takes only a refusing port. Status503 answers both the catalog and the signature with
    // an HTML 503. The other kinds serve catalogOf(version), signed by the stranger for ForeignKey
    // and otherwise by the publisher.
    explicit Place(const Served& served) {
        if (served.kind == Served::Kind::Down) {
            refusing_ = std::make_unique<testing::RefusingPort>();
            return;
        }
        server_ = std::make_unique<LoopbackServer>();
        if (served.kind == Served::Kind::Status503) {
            const std::string page = "<html><body>Service Unavailable</body></html>";
            server_->serve(kCatalogPath, 503, page, "text/html");
            server_->serve(kSignaturePath, 503, page, "text/html");
            return;
        }
        const std::string body = catalogOf(served.version);
        server_->serve(kCatalogPath, 200, body);
        server_->serve(
            kSignaturePath, 200,
            signatureOf(body, served.timestamp, served.expires,
                        served.kind == Served::Kind::ForeignKey ? stranger() : publisher()),
            "application/octet-stream");
    }

    std::string folder() const {
        // A down place still has a folder, on the refusing port, so it can be named as a mirror.
        return server_ ? folderOf(*server_)
                       : "https://127.0.0.1:" + std::to_string(refusing_->port()) + "/orvalia/";
    }
    std::string catalogUrl() const { return catalogUrlIn(folder()); }
    // Counts only catalog requests; a down place has seen none.
    int requests() const { return server_ ? server_->requestCount(kCatalogPath) : 0; }
    // Null for a down place, which has no server.
    LoopbackServer* server() { return server_.get(); }

private:
    std::unique_ptr<LoopbackServer> server_;
    std::unique_ptr<testing::RefusingPort> refusing_;
};

// This user's cache and state in a folder of the test's own, as the app finds them.
class MirroredLoaderTest : public ::testing::Test {
protected:
    // Saves the variables in kVariables order and points them into dir_, so the app's default
    // cache and state folders fall inside the test's folder.
    MirroredLoaderTest() {
        for (const char* name : kVariables) {
            const char* value = ::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
        }
        ::setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    }
    ~MirroredLoaderTest() override {
        // Restores by index in kVariables order, unsetting a variable that was unset before.
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
        std::filesystem::remove_all(dir_);
    }

    // Removes this user's kept catalog and state between rows, so no row inherits a floor or
    // validators.
    void forget() {
        std::filesystem::remove_all(dir_ + "/cache");
        std::filesystem::remove_all(dir_ + "/state");
    }

    // The catalog kept from the build's host, naming `mirrors`, signed at `timestamp`: the
    // floor of what follows.
    static void keep(const std::vector<std::string>& mirrors, std::uint64_t timestamp,
                     std::optional<std::string> etag = std::nullopt, std::string from = {}) {
        // The kept catalog's first build is always 1.0.0.
        const std::string body = catalogOf("1.0.0", mirrors);
        CatalogCache cache(CatalogCache::defaultFolder(), 1 << 20);
        // The mirror folders are read from the kept catalog itself, so the cache's list matches
        // what its body names.
        std::vector<std::string> folders = readMirrors(*readCatalog(body).catalog).folders;
        // An ASSERT here returns only from keep, not from the calling test. An empty from marks
        // the catalog as coming from the host.
        ASSERT_TRUE(cache.store(CachedCatalog{.body = body,
                                              .signature = signatureOf(body, timestamp),
                                              .etag = std::move(etag),
                                              .lastModified = std::nullopt,
                                              .arrived = std::chrono::system_clock::now(),
                                              .mirror = std::move(from),
                                              .mirrors = std::move(folders)}));
    }

    struct Outcome {
        std::optional<LoadedCatalog> applied;
        std::optional<FailedLoad> failed;
        // Each printed line, without its newline.
        std::vector<std::string> lines;
    };

    // One run's load, as a new process makes it: a loader of its own, whose load is over (the
    // catalog kept, every completion returned) when this returns.
    static Outcome loadOnce(const CatalogSource& source,
                            std::optional<std::chrono::milliseconds> transferLimit = std::nullopt) {
        auto mainThread = std::make_shared<testing::QueueMainThread>();
        Outcome outcome;
        ::testing::internal::CaptureStdout();
        {
            // The loader lives only in this scope, so it is gone before the printed text is
            // collected.
            const auto loader = makeCatalogLoader(source, mainThread, transferLimit);
            // Held by the load's two ends: gone once the load has let go of both.
            auto token = std::make_shared<int>();
            // Watches the token without owning it.
            const std::weak_ptr<int> loadHeld = token;
            loader->load(
                source.catalogUrl,
                [&, token](LoadedCatalog loaded) { outcome.applied = std::move(loaded); },
                [&, token](FailedLoad failed) { outcome.failed = std::move(failed); });
            // Once reset, the two completions' copies are the token's only owners, so loadHeld
            // expires only after the loader has dropped both.
            token.reset();
            EXPECT_TRUE(mainThread->runUntil([&] { return outcome.applied || outcome.failed; }))
                << "the load never ended";
            // Polls, running posted tasks on each try, until the loader has let go of both
            // completions.
            EXPECT_TRUE(testing::eventually("the load let go of its work", [&] {
                mainThread->runPending();
                return loadHeld.expired();
            }));
        }
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // Splits on newlines; "a\nb\n" gives "a" and "b". Text after the last newline is still
        // taken as a line, because npos ends the substring at the end.
        std::size_t at = 0;
        while (at < printed.size()) {
            const std::size_t end = printed.find('\n', at);
            outcome.lines.push_back(printed.substr(at, end - at));
            at = end == std::string::npos ? printed.size() : end + 1;
        }
        return outcome;
    }

    static CatalogSource sourceFor(const std::string& catalogUrl,
                                   std::vector<std::string> builtIn = {}) {
        // builtIn is the build's own mirror list, used here only by rows with nothing kept.
        return CatalogSource{.catalogUrl = catalogUrl,
                             .caFile = testing::testPki().caFile,
                             .publicKeys = publisher().publicKey(),
                             .mirrors = std::move(builtIn)};
    }

    const std::string dir_ = testing::makeTemporaryFolder();

private:
    // Indexed alike by the constructor and the destructor.
    static constexpr const char* kVariables[] = {"XDG_CACHE_HOME", "XDG_STATE_HOME"};
    std::vector<std::optional<std::string>> saved_;
};

// Which place a row expects the catalog from, or the failure's last place.
enum class From { Host, First, Second, Kept };

TEST_F(MirroredLoaderTest, EachPlaceIsTriedInTurnUntilOneHasAFreshCatalog) {
    struct Case {
        const char* name;
        Served host, first, second;
        // The kept catalog names both mirrors; otherwise nothing is kept and the build names
        // the first.
        bool kept;
        std::optional<std::string> shown;  // the first build shown; none: the load failed
        From from;
        std::optional<std::uint64_t> expires;  // of the catalog shown
        // The start of each line printed, in order; "MIRROR1" and "MIRROR2" stand for the
        // mirrors' folders.
        std::vector<std::string> lines;
    };
    const std::string fetch = "Error fetching Plist data";
    const std::string verify = "Error verifying Plist signature";
    // Every row keeps a catalog signed at 1000 unless kept is false. An older host catalog signed
    // at 500 is refused, and 500 seconds after the epoch prints as 00:08:20. An expired host
    // catalog gives way to a fresh mirror even when the mirror's is older, as 1500 against 2000.
    // When every place is expired, the newest signature wins: 2500 from the first mirror, or the
    // host's 2500 over the second's 2000. That still takes every place, so a down one prints its
    // line.
    const std::vector<Case> cases = {
        {"the host answers",
         signedCatalog("2.0.0", 2000),
         down(),
         down(),
         true,
         "2.0.0",
         From::Host,
         std::nullopt,
         {}},
        {"the host is down",
         down(),
         signedCatalog("2.0.0", 2000),
         down(),
         true,
         "2.0.0",
         From::First,
         std::nullopt,
         {fetch + ": "}},
        {"the host answers 503",
         answers503(),
         signedCatalog("2.0.0", 2000),
         down(),
         true,
         "2.0.0",
         From::First,
         std::nullopt,
         {verify + ": the server answered HTTP 503 instead of the signature"}},
        {"the host serves an older catalog",
         signedCatalog("0.9.0", 500),
         signedCatalog("2.0.0", 2000),
         down(),
         true,
         "2.0.0",
         From::First,
         std::nullopt,
         {verify + ": the catalog was signed at 1970-01-01 00:08:20 UTC"}},
        {"a mirror's signature is made with another key",
         down(),
         foreignKey("2.0.0", 2000),
         signedCatalog("3.0.0", 3000),
         true,
         "3.0.0",
         From::Second,
         std::nullopt,
         {fetch + ": ", verify + " from a mirror: MIRROR1: it was made with key "}},
        {"every place is down",
         down(),
         down(),
         down(),
         true,
         std::nullopt,
         From::Second,
         std::nullopt,
         {fetch + ": ", fetch + " from a mirror: MIRROR1: ", fetch + " from a mirror: MIRROR2: "}},
        {"expired on the host, fresh on a mirror",
         signedCatalog("1.5.0", 2000, kLongAgo),
         signedCatalog("2.0.0", 1500, kNever),
         down(),
         true,
         "2.0.0",
         From::First,
         kNever,
         {}},
        {"expired everywhere: the newest",
         signedCatalog("1.5.0", 2000, kLongAgo),
         signedCatalog("1.6.0", 2500, kLongAgo + 500),
         down(),
         true,
         "1.6.0",
         From::First,
         kLongAgo + 500,
         {fetch + " from a mirror: MIRROR2: "}},
        {"expired everywhere, the last place's the oldest",
         signedCatalog("1.5.0", 2500, kLongAgo),
         down(),
         signedCatalog("1.4.0", 2000, kLongAgo),
         true,
         "1.5.0",
         From::Host,
         kLongAgo,
         {fetch + " from a mirror: MIRROR1: "}},
        {"a fresh install with the build's mirror",
         down(),
         signedCatalog("2.0.0", 2000),
         down(),
         false,
         "2.0.0",
         From::First,
         std::nullopt,
         {fetch + ": "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no cache or state, then keeps its own catalog if it needs one.
        forget();
        Place host(c.host);
        Place first(c.first);
        Place second(c.second);
        if (c.kept) {
            // Signed at 1000, the floor every place's signature must pass; the kept catalog names
            // both mirrors.
            keep({first.folder(), second.folder()}, 1000);
        }
        const Outcome outcome = loadOnce(
            sourceFor(host.catalogUrl(), c.kept ? std::vector<std::string>{}
                                                : std::vector<std::string>{first.folder()}));
        // The host and the kept catalog both map to an empty mirror, which is how a catalog from
        // the host is recorded.
        const auto folderOf = [&](From from) {
            return from == From::First    ? first.folder()
                   : from == From::Second ? second.folder()
                                          : std::string();
        };
        if (c.shown) {
            ASSERT_TRUE(outcome.applied) << "nothing shown";
            EXPECT_EQ(outcome.applied->order.front(), *c.shown);
            EXPECT_EQ(outcome.applied->mirror, folderOf(c.from));
            EXPECT_EQ(outcome.applied->expires, c.expires);
            // What is shown is kept, with the place it came from (written once it is shown:
            // waited for, so that no write is left when the folder goes).
            std::optional<CachedCatalog> kept;
            // The cache is written after the catalog is shown, so the test polls for it instead of
            // reading once.
            EXPECT_TRUE(testing::eventually("the catalog shown was kept", [&] {
                kept = CatalogCache(CatalogCache::defaultFolder(), 1 << 20).read();
                return kept && kept->body.find(*c.shown) != std::string::npos;
            }));
            // "?" matches no folder, so a missing kept catalog fails here too.
            EXPECT_EQ(kept ? kept->mirror : "?", folderOf(c.from));
        } else {
            ASSERT_TRUE(outcome.failed) << "the load did not fail";
            // A failed load offers the kept 1.0.0 catalog, names the last place tried and reports
            // NoConnection.
            ASSERT_TRUE(outcome.failed->fallback);
            EXPECT_EQ(outcome.failed->fallback->order.front(), "1.0.0");
            EXPECT_EQ(outcome.failed->lastTried, folderOf(c.from));
            EXPECT_EQ(outcome.failed->reason, LoadFailure::NoConnection);
        }
        // The count of lines must match exactly before their starts are compared.
        ASSERT_EQ(outcome.lines.size(), c.lines.size()) << ::testing::PrintToString(outcome.lines);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            std::string line = c.lines[i];
            for (const auto& [name, folder] :
                 {std::pair{std::string("MIRROR1"), first.folder()},
                  std::pair{std::string("MIRROR2"), second.folder()}}) {
                if (const std::size_t at = line.find(name); at != std::string::npos) {
                    // Puts each mirror's real folder into the expected line.
                    line.replace(at, name.size(), folder);
                }
            }
            // Only the start is compared; the rest of each line carries error details that vary.
            EXPECT_TRUE(outcome.lines[i].starts_with(line)) << outcome.lines[i];
        }
        // No place is asked once a fresh catalog is had.
        if (c.from == From::Host && c.shown && !c.expires) {
            EXPECT_EQ(first.requests() + second.requests(), 0);
        }
    }
}

// The kept catalog's validators go to the place they came from, and to no other: the host is
// asked in full, the mirror whether its copy changed.
TEST_F(MirroredLoaderTest, AConditionalRequestGoesOnlyToThePlaceItsValidatorsCameFrom) {
    Place host(answers503());
    Place mirror(signedCatalog("unused", 1));
    std::atomic<int> conditionalAtHost = 0;
    std::atomic<int> conditionalAtMirror = 0;
    // The host answers 503 to every catalog request while counting any conditional ones.
    host.server()->handle(kCatalogPath,
                          [&](const httplib::Request& request, httplib::Response& response) {
                              conditionalAtHost += request.has_header("If-None-Match") ? 1 : 0;
                              response.status = 503;
                              response.set_content("<html/>", "text/html");
                          });
    mirror.server()->handle(
        kCatalogPath, [&](const httplib::Request& request, httplib::Response& response) {
            // Counts only the kept catalog's etag, sent back to the mirror it came from.
            conditionalAtMirror += request.get_header_value("If-None-Match") == "\"kept\"" ? 1 : 0;
            // A 304 leaves the kept body in use, so the signature served next must verify that
            // body.
            response.status = 304;
        });
    // Kept with an etag and marked as coming from the mirror, not the host.
    keep({mirror.folder()}, 1000, "\"kept\"", mirror.folder());
    const std::string body = catalogOf("1.0.0", {mirror.folder()});
    // Signed for the kept 1.0.0 body at 1000, equal to the floor.
    mirror.server()->serve(kSignaturePath, 200, signatureOf(body, 1000),
                           "application/octet-stream");

    const Outcome outcome = loadOnce(sourceFor(host.catalogUrl()));
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.applied->order.front(), "1.0.0");
    EXPECT_EQ(outcome.applied->mirror, mirror.folder());
    // The host got no conditional request, since the validators did not come from it.
    EXPECT_EQ(conditionalAtHost, 0);
    EXPECT_EQ(conditionalAtMirror, 1);
}

// A build without keys reads its host alone, whatever it or its kept catalog names; and the
// background check's transfer limit covers every place of a load, not each.
TEST_F(MirroredLoaderTest, NoOtherPlaceIsTriedWithoutKeysNorOnceTheLoadsLimitHasPassed) {
    Place host(down());
    Place mirror(signedCatalog("2.0.0", 2000));
    CatalogSource unsigned_ = sourceFor(host.catalogUrl(), {mirror.folder()});
    // With no keys the load reads the host alone, whatever built-in mirrors the source names.
    unsigned_.publicKeys.clear();
    Outcome outcome = loadOnce(unsigned_);
    EXPECT_TRUE(outcome.failed);
    // The mirror was never asked, even though the host was down.
    EXPECT_EQ(mirror.requests(), 0);

    // Declared before the server, so it is still alive while the server's threads read it.
    std::atomic<bool> release = false;  // outlives the server's threads
    LoopbackServer dripping;
    // At one byte per 100 ms, 1 MiB of spaces would take far longer than the 1500 ms limit; about
    // fifteen bytes arrive in that time.
    const std::string catalog(1024 * 1024, ' ');
    dripping.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            catalog.size(), "application/x-plist",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);  // the pace under test, not a wait
                // Returning false once release is set ends the transfer, so the handler thread can
                // finish.
                return !release.load() && sink.write(catalog.data() + offset, 1);
            });
    });
    // The 1500 ms limit covers the whole load, so when the host runs out the clock no mirror is
    // tried.
    outcome = loadOnce(sourceFor(dripping.catalogUrl(), {mirror.folder()}), 1500ms);
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.failed->reason, LoadFailure::TimedOut);
    EXPECT_EQ(mirror.requests(), 0);
    // Lets the provider stop before the server is destroyed at the end of scope.
    release = true;
}

}  // namespace
}  // namespace orvalia
