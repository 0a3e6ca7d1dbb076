// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// The last good catalog: its file, and the loader that keeps it, asks the server whether it
// changed, and falls back on it when no fresh catalog can be had.
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "catalog/catalog_cache.h"
#include "catalog/loader.h"
#include "support/counting_http_client.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/queue_main_thread.h"
#include "support/refusing_port.h"
#include "support/silent_server.h"

namespace orvalia {
namespace {

using namespace std::chrono_literals;
using testing::kCatalogPath;
using testing::LoopbackServer;

// One mebibyte (1024 × 1024 bytes). CachedLoaderTest hands it both to the caches and, as
// maxBodyBytes, to the HTTP client, so the two limits agree.
constexpr std::size_t kCap = 1024 * 1024;

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    // mkdtemp replaces the six X's in the buffer in place and creates the folder with owner-only
    // permissions. It returns that same buffer, which is copied into path_.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalia-cache-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
    }
    // Uses the error_code overload so that removing a half-gone folder reports nothing and never
    // throws out of the destructor.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Puts bytes at a cache path without going through CatalogCache, so tests can plant damaged,
// foreign or cut-short files. The parent folders are made first, truncation replaces any longer
// content, and binary mode keeps the bytes unchanged.
void writeRaw(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A ready entry with fixed validators and no signature or mirror. Its arrival is a whole number of
// seconds, so it compares equal after a round trip through the file, which keeps only seconds.
// Tests that rewrite the "arrived" line rely on that number.
CachedCatalog entryOf(std::string body) {
    return CachedCatalog{.body = std::move(body),
                         .signature = std::nullopt,
                         .etag = "\"v1\"",
                         .lastModified = "Sun, 13 Dec 2026 03:00:00 GMT",
                         .arrived = std::chrono::system_clock::time_point(1'797'000'000s)};
}

// The body ends in a NUL, two newlines and a 0xff byte. Reading it back intact shows that the body
// is stored by length, not as text lines.
TEST(CatalogCacheFile, KeepsBytesValidatorsArrivalAndASignature) {
    CachedCatalog entry =
        entryOf(testing::versionsCatalog({"2.1.1"}) + std::string("\0\n\n\xff", 4));
    // The length 11 must be given explicitly: built from the bare literal, the string would stop
    // at the NUL after "sig".
    entry.signature = std::string("sig\0nature\n", 11);
    std::optional<CachedCatalog> back = decodeCachedCatalog(encodeCachedCatalog(entry));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, entry.body);
    EXPECT_EQ(back->signature, entry.signature);
    EXPECT_EQ(back->etag, entry.etag);
    EXPECT_EQ(back->lastModified, entry.lastModified);
    EXPECT_EQ(back->arrived, entry.arrived);

    // Second round: the signature is dropped and the etag is one that cannot be written. Both must
    // read back as absent, while the rest of the entry still decodes.
    entry.signature.reset();
    entry.etag = "bad\r\nSet-Cookie: x";  // never written: it could not go back to a server
    back = decodeCachedCatalog(encodeCachedCatalog(entry));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->signature);
    EXPECT_FALSE(back->etag);
}

// Where a kept catalog came from and the mirrors it names travel with it; a file of the build's
// host without mirrors is the file that builds without mirrors write and read.
TEST(CatalogCacheFile, KeepsItsSourceAndMirrorsAndReadsFilesWrittenBeforeThem) {
    // The line that opens the body's blob, "blob catalog <byte count> ". The check below stops at
    // the trailing space, just before whatever follows on that line.
    const std::string body = testing::versionsCatalog({"2.1.1"});
    const std::string digest = "blob catalog " + std::to_string(body.size()) + " ";
    // An entry without mirrors is written with no "from" or "mirror" lines at all. The expected
    // prefix runs straight from last-modified to the blob line.
    const std::string written = encodeCachedCatalog(entryOf(body));
    EXPECT_TRUE(
        written.starts_with("orvalia-catalog-cache 1\narrived 1797000000\netag \"v1\"\n"
                            "last-modified Sun, 13 Dec 2026 03:00:00 GMT\n" +
                            digest))
        << written;
    // A file without those lines must still decode, with an empty source and no mirrors.
    std::optional<CachedCatalog> back = decodeCachedCatalog(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mirror, "");
    EXPECT_TRUE(back->mirrors.empty());

    // A source and two mirrors, one of them a bracketed IPv6 address with a port, must survive the
    // round trip unchanged.
    CachedCatalog mirrored = entryOf(body);
    mirrored.mirror = "https://mirror.example.org/orvalia/";
    mirrored.mirrors = {"https://a.example.org/orvalia/", "https://[::1]:8443/o/"};
    back = decodeCachedCatalog(encodeCachedCatalog(mirrored));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mirror, mirrored.mirror);
    EXPECT_EQ(back->mirrors, mirrored.mirrors);
    EXPECT_EQ(back->etag, mirrored.etag);
    // decodeCacheHeader reads the same fields without the body. This is what lets a new
    // CatalogCache know its validators and mirrors (see
    // ANewRunKnowsTheSourceAndMirrorsFromTheHeader).
    const std::optional<CacheHeader> header = decodeCacheHeader(encodeCachedCatalog(mirrored));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->validators.mirror, mirrored.mirror);
    EXPECT_EQ(header->mirrors, mirrored.mirrors);

    // What could not be read back is not written: validators of a source that cannot be named
    // would be sent to the build's host.
    mirrored.mirror = "http://plain.example.org/";
    // The plain-http source is dropped together with the etag, and the ftp mirror is dropped
    // alone. That leaves the two https mirrors, hence the size of 2.
    mirrored.mirrors.push_back("ftp://x/");
    back = decodeCachedCatalog(encodeCachedCatalog(mirrored));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mirror, "");
    EXPECT_FALSE(back->etag);
    EXPECT_EQ(back->mirrors.size(), 2U);
}

// Every case below must decode to nothing at all, never to a partial entry.
TEST(CatalogCacheFile, DamagedOrForeignFilesReadAsNothing) {
    const std::string good =
        encodeCachedCatalog(entryOf(testing::versionsCatalog({"2.1.1", "2.1.0"})));
    std::string altered = good;
    // Flips one bit of a byte 20 bytes from the end, inside the body. This catches bodies that
    // changed without their length changing.
    altered[altered.size() - 20] ^= 0x20;
    std::string alteredHeader = good;
    // Replaces the 9 characters "arrived 1" with "arrived x", so the arrival no longer parses as a
    // number.
    alteredHeader.replace(alteredHeader.find("arrived 1"), 9, "arrived x");
    // The same file with another arrival time, which no digest covers.
    const auto arrivingAt = [&good](const std::string& seconds) {
        std::string file = good;
        file.replace(file.find("arrived 1"), std::string("arrived 1797000000").size(),
                     "arrived " + seconds);
        return file;
    };
    // The same file with more lines in its header.
    const auto withLines = [&good](const std::string& lines) {
        std::string file = good;
        return file.insert(file.find("blob catalog"), lines);
    };
    // Shows that one "from" line and one "mirror" line are accepted in that place. The withLines
    // cases below therefore fail because of what they add, not where they add it.
    ASSERT_TRUE(
        decodeCachedCatalog(withLines("from https://a.example/\nmirror https://b.example/\n")));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated in the body", good.substr(0, good.size() - 10)},
        {"truncated in the header", good.substr(0, 30)},
        {"a byte of the body altered", altered},
        {"the header altered", alteredHeader},
        {"bytes after the last blob", good + "x"},
        {"another program's file", "<html><body>cache</body></html>\n\n"},
        {"the catalog itself", testing::versionsCatalog({"2.1.1"})},
        {"an unknown field", "orvalia-catalog-cache 1\narrived 1\nowner me\nblob catalog 0 " +
                                 std::string(64, '0') + "\n\n"},
        // Times past the clock's last nanosecond (11 Apr 2262) that would wrap around to 1680.
        {"an arrival in 2264", arrivingAt("9300000000")},
        {"an arrival in 10000", arrivingAt("253402300800")},
        {"the largest arrival a file can state", arrivingAt("9223372036854775807")},
        {"an arrival past the file's number", arrivingAt("9223372036854775808")},
        {"a negative arrival", arrivingAt("-1")},
        {"a mirror that is no https:// address", withLines("mirror http://m.example/\n")},
        {"two sources", withLines("from https://a.example/\nfrom https://b.example/\n")},
        {"more mirrors than a catalog may name", withLines([] {
             // The loop runs for i from 0 to 16, giving 17 mirror lines: one more than the 16 a
             // catalog may name.
             std::string lines;
             for (int i = 0; i <= 16; ++i) {
                 lines += "mirror https://m" + std::to_string(i) + ".example/\n";
             }
             return lines;
         }())},
    };
    // The case name is streamed with each failure, so a failing row can be identified.
    for (const auto& c : cases) {
        EXPECT_FALSE(decodeCachedCatalog(c.bytes)) << c.name;
    }
}

// Any time the clock can hold is kept as written, a later one too: the file only ever gets the
// time it was written, so a time ahead of now means this machine's clock is behind the one that
// wrote it (a lost real-time clock before the network sets it), and the time is still true.
TEST(CatalogCacheFile, KeepsAnyArrivalTheClockCanHold) {
    using Clock = std::chrono::system_clock;
    // A valid file whose "arrived" number is rewritten on each pass below.
    const std::string good = encodeCachedCatalog(entryOf(testing::versionsCatalog({"2.1.1"})));
    // Epoch zero, ten years ahead of now, and the clock's largest time. The later two are cut to
    // whole seconds, since the file keeps nothing finer.
    const Clock::time_point times[] = {
        Clock::time_point(0s),
        std::chrono::time_point_cast<std::chrono::seconds>(Clock::now() + 24h * 365 * 10),
        std::chrono::time_point_cast<std::chrono::seconds>(Clock::time_point::max()),
    };
    for (const Clock::time_point arrived : times) {
        // The seconds since the epoch, written into the file in place of the number from entryOf.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(arrived.time_since_epoch()).count();
        std::string file = good;
        file.replace(file.find("arrived 1"), std::string("arrived 1797000000").size(),
                     "arrived " + std::to_string(seconds));
        const std::optional<CachedCatalog> back = decodeCachedCatalog(file);
        ASSERT_TRUE(back) << seconds;
        // An exact match is expected because every time in the table is already whole seconds.
        EXPECT_EQ(back->arrived, arrived) << seconds;
    }
}

TEST(CatalogCacheFolder, ADamagedFileIsIgnoredAndItsValidatorsAreNotSent) {
    TempFolder home;
    // The "app" subfolder does not exist yet, so store must create it.
    CatalogCache cache(home.path() + "/app", kCap);
    ASSERT_TRUE(cache.store(entryOf(testing::versionsCatalog({"2.1.1"}))));
    // After a store, the validators come from the file just written.
    EXPECT_EQ(cache.validators().etag, "\"v1\"");
    // The folder and the file are the user's own.
    EXPECT_EQ(
        std::filesystem::status(cache.path()).permissions() & std::filesystem::perms::others_read,
        std::filesystem::perms::none);

    // Drops the last byte of the body, so the file no longer decodes.
    std::string bytes = testing::readFile(cache.path());
    writeRaw(cache.path(), bytes.substr(0, bytes.size() - 1));
    // Neither the body nor the validators survive a damaged file. A 304 answer therefore never
    // meets a missing body.
    EXPECT_FALSE(cache.read());
    EXPECT_FALSE(cache.validators().any());

    // A new store replaces the damaged file, and later reads see the new body.
    ASSERT_TRUE(cache.store(entryOf(testing::versionsCatalog({"3.0.0"}))));
    ASSERT_TRUE(cache.read());
    EXPECT_EQ(cache.read()->body, testing::versionsCatalog({"3.0.0"}));
    // No temporary file stays behind.
    int files = 0;
    // Counts every entry in the folder. A count of 1 means only the cache file is left there.
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(home.path() + "/app")) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// The entry is stored through a temporary CatalogCache. A second cache over the same folder then
// learns the source, the etag and the mirrors from the file header alone, before any load.
TEST(CatalogCacheFolder, ANewRunKnowsTheSourceAndMirrorsFromTheHeader) {
    TempFolder home;
    CachedCatalog entry = entryOf(testing::versionsCatalog({"2.1.1"}));
    entry.mirror = "https://mirror.example.org/orvalia/";
    entry.mirrors = {"https://a.example.org/orvalia/"};
    ASSERT_TRUE(CatalogCache(home.path(), kCap).store(entry));
    CatalogCache next(home.path(), kCap);
    EXPECT_EQ(next.validators().mirror, entry.mirror);
    EXPECT_EQ(next.validators().etag, entry.etag);
    EXPECT_EQ(next.mirrors(), entry.mirrors);
}

// 0600 keeps the pipe private. mkfifo must succeed for the test to mean anything, hence ASSERT.
TEST(CatalogCacheFolder, APipeInThePlaceOfTheFileIsNotWaitedOn) {
    TempFolder home;
    CatalogCache cache(home.path(), kCap);
    ASSERT_EQ(::mkfifo(cache.path().c_str(), 0600), 0);
    // Opening a pipe to read would wait for a writer; the app's start would hang on it.
    EXPECT_FALSE(cache.validators().any());
    EXPECT_FALSE(cache.read());
    // Storing replaces the pipe with a regular file, after which reads work again.
    ASSERT_TRUE(cache.store(entryOf(testing::versionsCatalog({"2.1.1"}))));
    EXPECT_TRUE(cache.read());
}

// With a cap of 4096 bytes, a body of 5000 spaces is refused outright and no file is made.
TEST(CatalogCacheFolder, NothingAboveTheCapIsWrittenOrRead) {
    TempFolder home;
    CatalogCache cache(home.path(), 4096);
    EXPECT_FALSE(cache.store(entryOf(std::string(5000, ' '))));
    EXPECT_FALSE(std::filesystem::exists(cache.path()));

    // A cache with a larger cap writes the same entry to the same path. The 4096-byte cache then
    // refuses to read it, so the cap holds on reading as well as writing.
    CatalogCache wide(home.path(), 1 << 20);
    ASSERT_TRUE(wide.store(entryOf(std::string(5000, ' '))));
    EXPECT_FALSE(cache.read());
}

TEST(CatalogCacheFolder, AnUnwritableFolderCostsOneLineOnStandardError) {
    TempFolder home;
    // A regular file named "file" stands where the cache wants a parent folder.
    writeRaw(home.path() + "/file", "not a folder");
    // A folder that cannot be made (its parent is a file), even for root.
    CatalogCache cache(home.path() + "/file/app", kCap);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // The failure shows only in the return value and on standard error. Nothing goes to standard
    // output.
    EXPECT_FALSE(cache.store(entryOf(testing::versionsCatalog({"2.1.1"}))));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // rfind with position 0 only matches at the start, so this checks that the error line begins
    // with the message.
    EXPECT_EQ(err.rfind("Cannot keep the catalog for offline use in ", 0), 0u) << err;
    EXPECT_FALSE(cache.read());
}

// The variable's old value is copied into a string first, because setenv may overwrite the memory
// getenv returned. It is restored or unset at the end so that later tests see the environment as
// it was.
TEST(CatalogCacheFolder, FollowsXdgCacheHome) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    // An absolute XDG_CACHE_HOME is used as given, with the "orvalia-helper" folder added below
    // it.
    EXPECT_EQ(CatalogCache::defaultFolder(), "/somewhere/cache/orvalia-helper");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // not absolute: ignored
    // With a relative value the folder falls back to .cache under the home folder.
    EXPECT_TRUE(CatalogCache::defaultFolder().ends_with("/.cache/orvalia-helper"));
    if (saved != nullptr) {
        ::setenv("XDG_CACHE_HOME", before.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// A loader with a cache in a private folder, against real servers.
class CachedLoaderTest : public ::testing::Test {
protected:
    // The result of one load: the applied catalog or the failure, and whatever was printed to
    // standard output while it ran.
    struct Outcome {
        std::optional<LoadedCatalog> applied;
        std::optional<FailedLoad> failed;
        std::string printed;
    };

    // Members are initialised in declaration order, which this list relies on. folder_ exists
    // before cache_ takes its path, and http_, mainThread_ and cache_ all exist before loader_ is
    // built from them.
    explicit CachedLoaderTest(HttpSettings settings = {.caFile = testing::testPki().caFile,
                                                       .maxBodyBytes = kCap})
        : http_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient(std::move(settings)))),
          cache_(std::make_shared<CatalogCache>(folder_.path() + "/orvalia-helper", kCap)),
          loader_(std::make_shared<CatalogLoader>(http_, mainThread_, cache_)) {}

    // The callbacks write into the local outcome. load therefore pumps the main-thread queue until
    // one has run, then waits for the client's remaining work, so the cache file is finished
    // before the test reads it.
    Outcome load(const std::string& url) {
        Outcome outcome;
        ::testing::internal::CaptureStdout();
        loader_->load(
            url, [&](LoadedCatalog loaded) { outcome.applied = std::move(loaded); },
            [&](FailedLoad failed) { outcome.failed = std::move(failed); });
        EXPECT_TRUE(mainThread_->runUntil([&] { return outcome.applied || outcome.failed; }))
            << "the load never reported back";
        // The catalog reaches the screen before it is written to the cache.
        EXPECT_TRUE(http_->waitForAll()) << "the load's work never ended";
        outcome.printed = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    // Declared first, so the folder is removed last, after the loader and the cache that use it.
    TempFolder folder_;
    std::shared_ptr<testing::QueueMainThread> mainThread_ =
        std::make_shared<testing::QueueMainThread>();
    std::shared_ptr<testing::CountingHttpClient> http_;
    std::shared_ptr<CatalogCache> cache_;
    std::shared_ptr<CatalogLoader> loader_;
};

// A server that answers 304 when the request carries the validator it gave out.
struct RevalidatingServer {
    // Handlers run on the server's own thread. conditions records each request's If-None-Match and
    // If-Modified-Since values, in order, under the mutex.
    LoopbackServer server;
    std::string body = testing::versionsCatalog({"2.1.1", "2.1.0"});
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>>
        conditions;  // If-None-Match, If-Modified-Since

    // With etag true, the server gives out only an ETag of "abc". Otherwise it gives out only a
    // Last-Modified time. It answers 304, with no body, only when the request returns exactly that
    // validator.
    explicit RevalidatingServer(bool etag) {
        server.handle(kCatalogPath,
                      [this, etag](const httplib::Request& request, httplib::Response& response) {
                          const std::string match = request.get_header_value("If-None-Match");
                          const std::string since = request.get_header_value("If-Modified-Since");
                          {
                              const std::lock_guard lock(mutex);
                              conditions.emplace_back(match, since);
                          }
                          const std::string lastModified = "Sat, 12 Dec 2026 10:00:00 GMT";
                          if (etag) {
                              response.set_header("ETag", "\"abc\"");
                          } else {
                              response.set_header("Last-Modified", lastModified);
                          }
                          // Any other request, including one with no validator, gets the full
                          // body.
                          if ((etag && match == "\"abc\"") || (!etag && since == lastModified)) {
                              response.status = 304;
                              return;
                          }
                          response.set_content(body, "application/x-plist");
                      });
    }
};

// Runs once with each kind of validator. Each round starts from an empty cache, so both rounds see
// the same two requests.
TEST_F(CachedLoaderTest, ACatalogTheServerConfirmsIsReadFromTheCache) {
    for (const bool etag : {true, false}) {
        RevalidatingServer revalidating(etag);
        // Deletes the previous round's file; the read that follows finds nothing.
        std::filesystem::remove(cache_->path());
        cache_->read();  // forget the previous round's validators

        // The first request carries no conditions. Its catalog is applied and then kept.
        Outcome first = load(revalidating.server.catalogUrl());
        ASSERT_TRUE(first.applied);
        std::optional<CachedCatalog> kept = cache_->read();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->body, revalidating.body);

        // The second request carries the kept validator and gets a 304. The catalog is still
        // applied, from the cache, and nothing is printed.
        Outcome second = load(revalidating.server.catalogUrl());
        ASSERT_TRUE(second.applied) << "etag: " << etag;
        EXPECT_EQ(second.applied->order, (std::vector<std::string>{"2.1.1", "2.1.0"}));
        EXPECT_EQ(second.printed, "");
        const std::lock_guard lock(revalidating.mutex);
        ASSERT_EQ(revalidating.conditions.size(), 2u);
        EXPECT_EQ(revalidating.conditions[0], (std::pair<std::string, std::string>{"", ""}));
        if (etag) {
            EXPECT_EQ(revalidating.conditions[1].first, "\"abc\"");
        } else {
            EXPECT_EQ(revalidating.conditions[1].second, "Sat, 12 Dec 2026 10:00:00 GMT");
        }
        // After a confirmation the kept arrival is refreshed or left as it was, but never moved
        // back.
        EXPECT_GE(cache_->read()->arrived, kept->arrived);
    }
}

TEST_F(CachedLoaderTest, AConfirmedCatalogWhoseFileWentBadIsFetchedAgainInFull) {
    // The first load keeps the catalog with etag "abc".
    RevalidatingServer revalidating(true);
    ASSERT_TRUE(load(revalidating.server.catalogUrl()).applied);
    // Damaged after its validators were read: the server's 304 cannot be used.
    cache_->validators();
    // Flips the low bit of a byte 30 bytes from the end, inside the body.
    std::string bytes = testing::readFile(cache_->path());
    bytes[bytes.size() - 30] ^= 0x01;
    writeRaw(cache_->path(), bytes);

    // Three requests follow in all: the first load, the conditional one answered with 304, and a
    // plain one without a validator to fetch the body again.
    Outcome outcome = load(revalidating.server.catalogUrl());
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.printed, "");
    const std::lock_guard lock(revalidating.mutex);
    ASSERT_EQ(revalidating.conditions.size(), 3u);
    EXPECT_EQ(revalidating.conditions[1].first, "\"abc\"");
    EXPECT_EQ(revalidating.conditions[2].first, "") << "the second request carries no validator";
    ASSERT_TRUE(cache_->read());
    EXPECT_EQ(cache_->read()->body, revalidating.body);
}

// The first load keeps "abc", and validators() reads it.
TEST_F(CachedLoaderTest, AConfirmationOfAnotherCatalogThanTheKeptOneIsNotTakenForIt) {
    RevalidatingServer revalidating(true);
    ASSERT_TRUE(load(revalidating.server.catalogUrl()).applied);
    cache_->validators();
    // Another load kept another catalog meanwhile; this one still asks about "abc".
    CachedCatalog other = entryOf(testing::versionsCatalog({"0.0.1"}));
    // A second CatalogCache on the same folder (the parent of the cache file) overwrites the file
    // with a catalog carrying another etag.
    other.etag = "\"other\"";
    ASSERT_TRUE(
        CatalogCache(std::filesystem::path(cache_->path()).parent_path(), kCap).store(other));

    // The 304 answers "abc", but the file now holds "other", so the loader fetches in full. The
    // applied order is the server's, not the "0.0.1" catalog.
    Outcome outcome = load(revalidating.server.catalogUrl());
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.applied->order, (std::vector<std::string>{"2.1.1", "2.1.0"}));
    const std::lock_guard lock(revalidating.mutex);
    ASSERT_EQ(revalidating.conditions.size(), 3u);
    EXPECT_EQ(revalidating.conditions[1].first, "\"abc\"");
    EXPECT_EQ(revalidating.conditions[2].first, "");
}

// Short enough for a server that never answers, and long enough for the others' handshakes, which
// it bounds too, under a sanitizer on a loaded machine.
class ShortIdleCachedLoaderTest : public CachedLoaderTest {
protected:
    // The body cap of 4096 bytes is well above the first good catalog but below the `large` body,
    // whose comment alone is 8192 spaces.
    ShortIdleCachedLoaderTest()
        : CachedLoaderTest(
              {.caFile = testing::testPki().caFile, .idleLimit = 3s, .maxBodyBytes = 4096}) {}
};

// The first load keeps a good catalog. Each failing load below must then offer that catalog as its
// fallback.
TEST_F(ShortIdleCachedLoaderTest, EachKindOfFailureFallsBackOnTheLastGoodCatalog) {
    LoopbackServer good;
    good.serve(kCatalogPath, 200, testing::versionsCatalog({"2.1.1", "2.0.5"}));
    // The clock is read on both sides of the first load. This bounds the arrival time the fallback
    // reports.
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(load(good.catalogUrl()).applied);
    const auto after = std::chrono::system_clock::now();

    const testing::RefusingPort refusing;
    const std::string refusedUrl = refusing.catalogUrl();
    LoopbackServer selfSigned(testing::ServerCertificate::SelfSigned);
    selfSigned.serve(kCatalogPath, 200, testing::versionsCatalog({"9.9.9"}));
    testing::SilentServer silent;
    LoopbackServer errorPage;  // 404 with an HTML page
    LoopbackServer wrongShape;
    // A valid property list whose order is an array of integers, so it is no catalog.
    wrongShape.serve(kCatalogPath, 200, testing::catalogXml("<array><integer>1</integer></array>"));
    LoopbackServer large;
    large.serve(kCatalogPath, 200,
                testing::versionsCatalog({"9.9.9"}) + "<!--" + std::string(8192, ' ') + "-->");

    const struct {
        const char* name;
        std::string url;
        LoadFailure reason;
        std::string_view printedPrefix;  // empty: nothing printed
    } cases[] = {
        {"connection refused", refusedUrl, LoadFailure::NoConnection, kFetchErrorLine},
        {"certificate refused", selfSigned.catalogUrl(), LoadFailure::CertificateRefused,
         kFetchErrorLine},
        {"no answer", silent.catalogUrl(), LoadFailure::TimedOut, kFetchErrorLine},
        {"an error page", errorPage.catalogUrl(), LoadFailure::NotACatalog, kParseErrorLine},
        {"a catalog of the wrong shape", wrongShape.catalogUrl(), LoadFailure::NotACatalog, ""},
        {"a body over the cap", large.catalogUrl(), LoadFailure::TooLarge, kFetchErrorLine},
    };
    // The loads run one after another against the same cache, so each case also shows that the
    // previous failures left it alone.
    for (const auto& c : cases) {
        Outcome outcome = load(c.url);
        EXPECT_FALSE(outcome.applied) << c.name;
        ASSERT_TRUE(outcome.failed) << c.name;
        EXPECT_EQ(outcome.failed->reason, c.reason) << c.name;
        ASSERT_TRUE(outcome.failed->fallback) << c.name;
        EXPECT_EQ(outcome.failed->fallback->order, (std::vector<std::string>{"2.1.1", "2.0.5"}))
            << c.name;
        // Seconds are what the file keeps.
        EXPECT_GE(outcome.failed->fallbackArrived, std::chrono::floor<std::chrono::seconds>(before))
            << c.name;
        // The upper bound is the full time after the first load, since the kept arrival can only
        // be rounded down.
        EXPECT_LE(outcome.failed->fallbackArrived, after) << c.name;
        // The printed lines are the ones a load without a cache prints.
        if (c.printedPrefix.empty()) {
            EXPECT_EQ(outcome.printed, "") << c.name;
        } else {
            EXPECT_EQ(outcome.printed.rfind(c.printedPrefix, 0), 0u)
                << c.name << ": " << outcome.printed;
            EXPECT_EQ(std::count(outcome.printed.begin(), outcome.printed.end(), '\n'), 1)
                << c.name;
        }
    }
    // A failure never touches the kept catalog.
    EXPECT_EQ(cache_->read()->body, testing::versionsCatalog({"2.1.1", "2.0.5"}));
}

// The file is laid out like a cache file, with a three-byte body "abc", but the decoder rejects
// it.
TEST_F(CachedLoaderTest, ADamagedCacheGivesNoFallbackAndIsReplacedByTheNextGoodLoad) {
    writeRaw(cache_->path(), "orvalia-catalog-cache 1\narrived 5\nblob catalog 3 " +
                                 std::string(64, 'a') + "\n\nabc");
    // Nothing is served yet, so this server answers with a 404 HTML page.
    LoopbackServer server;  // 404 with an HTML page
    Outcome failed = load(server.catalogUrl());
    ASSERT_TRUE(failed.failed);
    EXPECT_FALSE(failed.failed->fallback);

    // Once the same server serves a catalog, the good load replaces the damaged file.
    server.serve(kCatalogPath, 200, testing::versionsCatalog({"3.0.0"}));
    ASSERT_TRUE(load(server.catalogUrl()).applied);
    ASSERT_TRUE(cache_->read());
    EXPECT_EQ(cache_->read()->body, testing::versionsCatalog({"3.0.0"}));
}

// The file decodes intact, but its body has an order of integers. The loader checks the kept
// catalog like a fetched one and refuses it as a fallback.
TEST_F(CachedLoaderTest, ACachedFileThatFailsTheChecksIsNoFallback) {
    // Intact as a file, but what it holds is no catalog.
    CachedCatalog entry = entryOf(testing::catalogXml("<array><integer>1</integer></array>"));
    ASSERT_TRUE(cache_->store(entry));
    // A port that refuses connections makes the load fail, which is when a fallback would be
    // offered.
    const testing::RefusingPort refusing;
    const std::string url = refusing.catalogUrl();
    Outcome outcome = load(url);
    ASSERT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.failed->fallback);
}

// The cache folder cannot be made because "file" is a regular file. The catalog must still be
// applied, with exactly one line on standard error and nothing on standard output.
TEST(CachedLoader, AnUnwritableCacheLeavesLoadingAsItWas) {
    TempFolder home;
    writeRaw(home.path() + "/file", "");
    auto mainThread = std::make_shared<testing::QueueMainThread>();
    auto cache = std::make_shared<CatalogCache>(home.path() + "/file/app", kCap);
    auto http = std::make_shared<testing::CountingHttpClient>(
        makeCurlHttpClient({.caFile = testing::testPki().caFile}));
    CatalogLoader loader(http, mainThread, cache);
    LoopbackServer server;
    server.serve(kCatalogPath, 200, testing::versionsCatalog({"2.1.1"}));
    std::optional<LoadedCatalog> applied;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // This load is given only the success callback.
    loader.load(server.catalogUrl(), [&](LoadedCatalog loaded) { applied = std::move(loaded); });
    EXPECT_TRUE(mainThread->runUntil([&] { return applied.has_value(); }));
    EXPECT_TRUE(http->waitForAll()) << "the load's work never ended";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->order, std::vector<std::string>{"2.1.1"});
}

}  // namespace
}  // namespace orvalia
