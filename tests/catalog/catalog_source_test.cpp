// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/accepted_timestamp.h"
#include "catalog/catalog_cache.h"
#include "catalog/catalog_source.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"
#include "support/test_pki.h"

namespace orvalia {
namespace {

using testing::LoopbackServer;
using testing::MinisignSigner;

TEST(CatalogSource, TheBuildsAddressIsHttpsAndEndsInTheCatalogsPath) {
    const std::string address = CatalogSource::forThisBuild().catalogUrl;
    EXPECT_TRUE(address.starts_with("https://")) << address;
    EXPECT_TRUE(address.ends_with("/orvalia/vs.plist")) << address;
}

// The loader that the window and the background check both build keeps this user's last good
// catalog and holds its signature as a floor: with the state file lost or garbled, the next run
// (the check's or the window's) still refuses an older genuine catalog and keeps the newer one.
class CatalogSourceTest : public ::testing::Test {
protected:
    // Saves XDG_CACHE_HOME and XDG_STATE_HOME in that order, with nullopt for a variable that was
    // unset, and then points both into dir_. The cache and the state file therefore land in the
    // test's own folder. dir_ is a member initialiser, so it is set before this body reads it.
    CatalogSourceTest() {
        for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const char* value = ::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
        }
        ::setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    }
    // Restores by index, so names must list the variables in the constructor's order. An unset
    // variable is unset again rather than set to an empty string. The folder goes last, after the
    // variables no longer point into it.
    ~CatalogSourceTest() override {
        const char* names[] = {"XDG_CACHE_HOME", "XDG_STATE_HOME"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                ::setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
        std::filesystem::remove_all(dir_);
    }

    // Filled by the load's completions; runUntil in loadOnce stops at whichever of the two is set
    // first.
    struct Outcome {
        std::optional<LoadedCatalog> applied;
        std::optional<FailedLoad> failed;
    };
    // One run's load, as a new process would make it: a loader of its own.
    static Outcome loadOnce(const CatalogSource& source) {
        // A main thread of its own per call, so no completion posted by one run can be run by the
        // next.
        auto mainThread = std::make_shared<testing::QueueMainThread>();
        // std::nullopt leaves the loader's third argument unset.
        const auto loader = makeCatalogLoader(source, mainThread, std::nullopt);
        Outcome outcome;
        ::testing::internal::CaptureStdout();
        // The completions capture outcome by reference, which holds only because runUntil below
        // waits for one of them before this function returns.
        loader->load(
            source.catalogUrl, [&](LoadedCatalog loaded) { outcome.applied = std::move(loaded); },
            [&](FailedLoad failed) { outcome.failed = std::move(failed); });
        // Runs posted tasks until either completion has filled outcome; ended is false when that
        // never happened.
        const bool ended = mainThread->runUntil([&] { return outcome.applied || outcome.failed; });
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ended) << "the load never ended";
        return outcome;
    }

    // Declared before saved_ and set before the constructor body, which builds both XDG paths from
    // it.
    const std::string dir_ = testing::makeTemporaryFolder();

private:
    // One slot per variable, in the constructor's order; nullopt records that it was unset.
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(CatalogSourceTest, TheKeptCatalogIsAFloorForEveryRunWhateverHappensToTheStateFile) {
    // One signer makes both signatures, so both catalogs are genuine and differ only in their
    // timestamps, 3000 and 2000.
    const MinisignSigner publisher;
    const std::string newer = testing::versionsCatalog({"2.0.0"});
    const std::string older = testing::versionsCatalog({"1.0.0"});
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    // The two ways the state file is damaged after the first run: removed, or overwritten with
    // bytes that are not a state record.
    const std::vector<Case> cases = {
        {"lost", [](const std::string& path) { std::filesystem::remove(path); }},
        {"garbled", [](const std::string& path) { testing::writeFile(path, "\x01\x7f zz\n"); }},
    };
    for (const Case& c : cases) {
        // Each case starts with no cache and no state, so the catalog kept by the previous case
        // cannot act as this case's floor.
        std::filesystem::remove_all(dir_ + "/cache");
        std::filesystem::remove_all(dir_ + "/state");
        LoopbackServer server;
        // No mirrors, so the loopback host is the only place either run can read from.
        const CatalogSource source{.catalogUrl = server.catalogUrl(),
                                   .caFile = testing::testPki().caFile,
                                   .publicKeys = publisher.publicKey(),
                                   .mirrors = {}};
        server.serve(testing::kCatalogPath, 200, newer);
        server.serve(std::string(testing::kCatalogPath) + ".minisig", 200,
                     publisher.sign(newer, MinisignSigner::Form::Hashed, 3000));
        // The first run accepts the newer catalog, which writes both the cache and the state file
        // that the damage step needs.
        ASSERT_TRUE(loadOnce(source).applied) << c.name;
        // Resolves under the XDG_STATE_HOME that the fixture set.
        const std::string statePath = AcceptedTimestamp::defaultPath();
        ASSERT_TRUE(std::filesystem::exists(statePath)) << c.name << ": " << statePath;
        c.damage(statePath);

        // Signed at 2000, below the 3000 of the newer catalog. With the state file gone or
        // unreadable, the kept catalog's own signature is the only record of 3000 left to refuse
        // it by.
        server.serve(testing::kCatalogPath, 200, older);
        server.serve(std::string(testing::kCatalogPath) + ".minisig", 200,
                     publisher.sign(older, MinisignSigner::Form::Hashed, 2000));
        ::testing::internal::CaptureStderr();
        // Stderr is captured only to keep the run quiet; the text is discarded.
        const Outcome replayed = loadOnce(source);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(replayed.applied) << c.name << ": the older catalog was accepted";
        ASSERT_TRUE(replayed.failed) << c.name;
        // The refusal still offers the kept catalog as the fallback, and its first build must be
        // the newer one's.
        ASSERT_TRUE(replayed.failed->fallback) << c.name << ": the kept catalog was not offered";
        EXPECT_EQ(replayed.failed->fallback->order.front(), "2.0.0") << c.name;
        // The cache must still hold the newer body, so the refused catalog was never written over
        // it.
        const std::optional<CachedCatalog> kept =
            CatalogCache(CatalogCache::defaultFolder(), 1024 * 1024).read();
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->body, newer) << c.name << ": the older catalog was kept over the newer one";
    }
}

}  // namespace
}  // namespace orvalia
