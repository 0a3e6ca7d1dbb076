// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "catalog/catalog_source.h"
#include "state/content_view.h"
#include "support/counting_http_client.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/queue_main_thread.h"
#include "support/temporary_folder.h"

namespace orvalia {
namespace {

using testing::catalogXml;
using testing::kCatalogPath;
using testing::LoopbackServer;
using Keys = std::vector<std::string>;

// The main screen's state driven through a real loader against a real server, with a main
// thread the test drains.
class ContentViewTest : public ::testing::Test {
protected:
    ContentViewTest()
        : http_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient({.caFile = testing::testPki().caFile}))),
          view_(std::make_shared<CatalogLoader>(http_, mainThread_), server_.catalogUrl()) {
        view_.state().setObserver([this](StateField field) { changes_.push_back(field); });
    }

    // Waits for every load started so far, then runs what they posted.
    void settle() {
        ASSERT_TRUE(http_->waitForAll());
        mainThread_->runPending();
    }

    void serve(const Keys& keys) {
        server_.serve(kCatalogPath, 200, testing::versionsCatalog(keys));
    }

    LoopbackServer server_;
    std::shared_ptr<testing::QueueMainThread> mainThread_ =
        std::make_shared<testing::QueueMainThread>();
    std::shared_ptr<testing::CountingHttpClient> http_;
    ContentView view_;
    std::vector<StateField> changes_;
};

TEST_F(ContentViewTest, StartsLoadingWithNothingChosen) {
    const ContentState& state = view_.state();
    EXPECT_EQ(view_.screenState(), ScreenState::Loading);
    EXPECT_FALSE(state.plistData());
    EXPECT_TRUE(state.orderedKeys().empty());
    EXPECT_TRUE(state.orderedGroups().empty());
    EXPECT_EQ(state.selectedVersion(), "");
    EXPECT_FALSE(state.showmysheet());
    EXPECT_EQ(view_.plistURL(), server_.catalogUrl());
}

TEST_F(ContentViewTest, FirstLoadSelectsTheFirstBuildAndLeavesGroupsAlone) {
    serve({"1.2.1", "1.2.0", "1.1.4"});
    view_.loadData();
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Ready);
    EXPECT_EQ(view_.state().orderedKeys(), (Keys{"1.2.1", "1.2.0", "1.1.4"}));
    EXPECT_EQ(view_.state().selectedVersion(), "1.2.1");
    EXPECT_TRUE(view_.state().orderedGroups().empty());
    EXPECT_EQ(changes_, (std::vector<StateField>{StateField::PlistData, StateField::OrderedKeys,
                                                 StateField::SelectedVersion}));
    ASSERT_TRUE(view_.selectedEntry());

    view_.presentSheet();
    view_.preparegrp();
    view_.preparegrp();
    EXPECT_EQ(view_.state().orderedGroups(), (Keys{"1.2", "1.1"}));
}

TEST_F(ContentViewTest, ObserversSeeOnlyWholeLoads) {
    // At every notification the state already holds the whole load: never Empty on the way
    // from Loading to Ready, never the new keys with the old selection.
    std::vector<std::pair<ScreenState, std::string>> seen;
    view_.state().setObserver([&](StateField) {
        seen.emplace_back(view_.screenState(), view_.state().selectedVersion());
    });
    serve({"1.2.1", "1.2.0"});
    view_.loadData();
    settle();
    serve({"2.0.0"});
    view_.refresh();
    settle();
    const std::vector<std::pair<ScreenState, std::string>> expected = {
        {ScreenState::Ready, "1.2.1"}, {ScreenState::Ready, "1.2.1"}, {ScreenState::Ready, "1.2.1"},
        {ScreenState::Ready, "2.0.0"}, {ScreenState::Ready, "2.0.0"}, {ScreenState::Ready, "2.0.0"},
        {ScreenState::Ready, "2.0.0"}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ContentViewTest, ARefreshToAnEmptyOrderClosesTheSheet) {
    serve({"1.2.1"});
    view_.loadData();
    settle();
    view_.presentSheet();
    server_.serve(kCatalogPath, 200, catalogXml("<array/>"));
    changes_.clear();
    view_.refresh();
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Empty);
    EXPECT_FALSE(view_.state().showmysheet());
    EXPECT_EQ(changes_,
              (std::vector<StateField>{StateField::PlistData, StateField::OrderedKeys,
                                       StateField::SelectedVersion, StateField::Showmysheet}));
}

TEST_F(ContentViewTest, EmptyOrderSettlesInEmpty) {
    server_.serve(kCatalogPath, 200, catalogXml("<array/>"));
    view_.loadData();
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Empty);
    EXPECT_EQ(view_.state().selectedVersion(), "");
    EXPECT_FALSE(view_.selectedEntry());
}

TEST_F(ContentViewTest, FirstKeyWithoutAnEntryIsSelectedWithoutDetails) {
    server_.serve(kCatalogPath, 200,
                  catalogXml("<array><string>beta</string><string>1.0.0</string></array>",
                             "<key>1.0.0</key><dict/>"));
    view_.loadData();
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Ready);
    EXPECT_EQ(view_.state().selectedVersion(), "beta");
    EXPECT_FALSE(view_.selectedEntry());
}

TEST_F(ContentViewTest, FailedFirstLoadStaysLoading) {
    ::testing::internal::CaptureStdout();
    view_.loadData();  // the server answers 404 with an HTML page
    settle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error parsing Plist: ", 0), 0u);
    EXPECT_EQ(view_.screenState(), ScreenState::Loading);
    // Only the reason changed, for the screen to say it.
    EXPECT_EQ(changes_, std::vector<StateField>{StateField::LoadStatus});
    EXPECT_EQ(view_.state().loadProblem(), LoadFailure::NotACatalog);
}

TEST_F(ContentViewTest, ChoosingABuildSelectsThenClosesTheSheet) {
    serve({"2.1.1", "2.1.0", "2.0.5"});
    view_.loadData();
    settle();
    view_.presentSheet();
    changes_.clear();
    view_.chooseBuild("2.0.5");
    EXPECT_EQ(view_.state().selectedVersion(), "2.0.5");
    EXPECT_FALSE(view_.state().showmysheet());
    EXPECT_EQ(changes_,
              (std::vector<StateField>{StateField::SelectedVersion, StateField::Showmysheet}));

    view_.presentSheet();
    view_.dismissSheet();
    EXPECT_FALSE(view_.state().showmysheet());
    EXPECT_EQ(view_.state().selectedVersion(), "2.0.5");
}

TEST_F(ContentViewTest, ANotificationsBuildIsShownFromACatalogAtLeastAsNewAsItsChecks) {
    using Clock = std::chrono::system_clock;
    struct Case {
        const char* name;
        // The catalog the window has shown (none: its first load is under way), then the one the
        // server has when the notification is clicked.
        std::optional<Keys> shown;
        Keys served;
        std::string announced;
        // Whether the check saw its catalog after the window asked for its own.
        bool checkIsNewer;
        int loads;  // the loads the click costs
        std::string selected;
    };
    const std::vector<Case> cases = {
        {"a window just started, its first load under way",
         std::nullopt,
         {"2.1.1", "2.2-nightly.3"},
         "2.2-nightly.3",
         false,
         0,
         "2.2-nightly.3"},
        {"an open window older than the check's catalog",
         Keys{"2.1.1"},
         {"2.1.2", "2.1.1", "2.2-nightly.4"},
         "2.2-nightly.4",
         true,
         1,
         "2.2-nightly.4"},
        {"an open window newer than the check's catalog",
         Keys{"2.1.1", "2.2-nightly.3"},
         {"2.1.1", "2.2-nightly.3"},
         "2.2-nightly.3",
         false,
         0,
         "2.2-nightly.3"},
        {"a build the catalog does not list", Keys{"2.1.1"}, {"2.1.1"}, "9.9.9", false, 0, "2.1.1"},
        {"an older window, and the build gone by the time it asks",
         Keys{"2.1.1"},
         {"2.1.2", "2.1.1"},
         "2.2-nightly.4",
         true,
         1,
         "2.1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentView view(std::make_shared<CatalogLoader>(http_, mainThread_), server_.catalogUrl());
        if (c.shown) {
            serve(*c.shown);
            view.loadData();
            settle();
            view.presentSheet();
        }
        serve(c.served);
        if (!c.shown) {
            view.loadData();
        }
        const int before = server_.requestCount(kCatalogPath);
        const Clock::time_point asked = view.state().catalogAsked().value_or(Clock::now());
        const Clock::time_point seen =
            c.checkIsNewer ? Clock::now() : asked - std::chrono::hours(1);
        view.showBuild(c.announced, seen);
        settle();
        EXPECT_EQ(server_.requestCount(kCatalogPath) - before, c.shown ? c.loads : 1);
        EXPECT_EQ(view.state().orderedKeys(), c.served);
        EXPECT_EQ(view.state().selectedVersion(), c.selected);
        // A build the notification announced is shown on the main screen.
        EXPECT_EQ(view.state().showmysheet(), c.shown && c.selected != c.announced);
    }
}

TEST_F(ContentViewTest, RefreshResetsTheSelectionAndRegroupsWithTheSheetOpen) {
    serve({"2.1.1", "2.1.0", "2.0.5"});
    view_.loadData();
    settle();
    view_.presentSheet();
    view_.preparegrp();
    view_.chooseBuild("2.0.5");
    view_.presentSheet();

    serve({"3.0.0", "2.1.1", "2.1.0", "2.0.5"});
    view_.refresh();
    settle();
    EXPECT_EQ(view_.state().selectedVersion(), "3.0.0");
    EXPECT_EQ(view_.state().orderedGroups(), (Keys{"3.0", "2.1", "2.0"}));
    EXPECT_TRUE(view_.state().showmysheet());
}

TEST_F(ContentViewTest, FailedRefreshKeepsEverything) {
    serve({"2.1.1", "2.1.0", "2.0.5"});
    view_.loadData();
    settle();
    view_.preparegrp();
    view_.chooseBuild("2.0.5");
    const void* catalog = view_.state().plistData()->identity();

    for (const std::string& body : {std::string("<html>500</html>"), catalogXml("")}) {
        server_.serve(kCatalogPath, 500, body, "text/html");
        changes_.clear();
        ::testing::internal::CaptureStdout();
        view_.refresh();
        settle();
        ::testing::internal::GetCapturedStdout();
        // Nothing but the reason the sheet shows.
        for (StateField field : changes_) {
            EXPECT_EQ(field, StateField::LoadStatus);
        }
        EXPECT_EQ(view_.state().refreshProblem(), LoadFailure::NotACatalog);
        EXPECT_FALSE(view_.state().catalogFrom());
        EXPECT_EQ(view_.state().selectedVersion(), "2.0.5");
        EXPECT_EQ(view_.state().plistData()->identity(), catalog);
        EXPECT_EQ(view_.state().orderedGroups(), (Keys{"2.1", "2.0"}));
    }
}

TEST_F(ContentViewTest, OverlappingLoadsEndWithTheLastPosted) {
    // The first request is answered late with catalog A, the second at once with catalog B:
    // B's block is posted first, A's last, and A stays.
    std::atomic<int> requests = 0;
    server_.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        if (requests++ == 0) {
            // Answers once B's block is posted, however slow the machine.
            testing::waitFor([&] { return mainThread_->queued() >= 1; });
            response.set_content(testing::versionsCatalog({"1.0.0"}), "application/x-plist");
        } else {
            response.set_content(testing::versionsCatalog({"2.0.0"}), "application/x-plist");
        }
    });
    view_.loadData();
    ASSERT_TRUE(testing::eventually("the first request reached the server",
                                    [&] { return requests.load() == 1; }));
    view_.loadData();
    ASSERT_TRUE(mainThread_->waitForPosted(2));
    mainThread_->runPending();
    EXPECT_EQ(view_.state().orderedKeys(), Keys{"1.0.0"});
    EXPECT_EQ(view_.state().selectedVersion(), "1.0.0");
}

TEST(ContentViewLifetime, APendingLoadKeepsTheStateAlive) {
    LoopbackServer server;
    server.serve(kCatalogPath, 200, testing::versionsCatalog({"1.0.0"}));
    auto mainThread = std::make_shared<testing::QueueMainThread>();
    auto loader = std::make_shared<CatalogLoader>(
        makeCurlHttpClient({.caFile = testing::testPki().caFile}), mainThread);
    std::vector<StateField> changes;
    {
        ContentView view(loader, server.catalogUrl());
        view.state().setObserver([&](StateField field) { changes.push_back(field); });
        view.refresh();
    }  // the screen is gone; its load is not
    ASSERT_TRUE(mainThread->waitForPosted(1));
    EXPECT_EQ(mainThread->runPending(), 1u);
    EXPECT_EQ(changes,
              (std::vector<StateField>{StateField::PlistData, StateField::OrderedKeys,
                                       StateField::SelectedVersion, StateField::OrderedGroups}));
}

TEST(ContentViewLifetime, DroppingTheLoaderCancelsPendingLoads) {
    // Declared before the server: its handler threads read the flag until the server is gone.
    std::atomic<bool> release = false;
    LoopbackServer server;
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        testing::waitFor([&] { return release.load(); });
        response.set_content(testing::versionsCatalog({"1.0.0"}), "application/x-plist");
    });
    auto mainThread = std::make_shared<testing::QueueMainThread>();
    {
        ContentView view(std::make_shared<CatalogLoader>(
                             makeCurlHttpClient({.caFile = testing::testPki().caFile}), mainThread),
                         server.catalogUrl());
        view.refresh();
        ASSERT_TRUE(testing::eventually("the load reached the server",
                                        [&] { return server.requestCount(kCatalogPath) == 1; }));
    }  // the screen, its loader and the HTTP client are gone with the load under way
    release = true;
    EXPECT_EQ(mainThread->runPending(), 0u);
}

// The state with a cache in a private folder: what a failed load shows, and the new attempts.
// The folder goes last, once the view and its client, which keep the catalog there, are gone.
class CachedContentViewTest : public ::testing::Test {
protected:
    CachedContentViewTest()
        : http_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient({.caFile = testing::testPki().caFile}))),
          cache_(std::make_shared<CatalogCache>(folder_.path(), std::size_t{1} << 20)),
          view_(std::make_shared<CatalogLoader>(http_, mainThread_, cache_), server_.catalogUrl()) {
        view_.state().setObserver([this](StateField field) { changes_.push_back(field); });
    }

    void settle() {
        ASSERT_TRUE(http_->waitForAll());
        mainThread_->runPending();
    }

    const testing::TemporaryFolder folder_;
    LoopbackServer server_;
    std::shared_ptr<testing::QueueMainThread> mainThread_ =
        std::make_shared<testing::QueueMainThread>();
    std::shared_ptr<testing::CountingHttpClient> http_;
    std::shared_ptr<CatalogCache> cache_;
    ContentView view_;
    std::vector<StateField> changes_;
};

TEST_F(CachedContentViewTest, AFailedFirstLoadShowsTheLastGoodCatalogThroughTheSameWrites) {
    ASSERT_TRUE(cache_->store(CachedCatalog{
        .body = testing::versionsCatalog({"2.1.1", "2.1.0"}),
        .signature = std::nullopt,
        .etag = std::nullopt,
        .lastModified = std::nullopt,
        .arrived = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000))}));
    ::testing::internal::CaptureStdout();
    view_.loadData();  // 404 with an HTML page
    settle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error parsing Plist: ", 0), 0u);
    EXPECT_EQ(view_.screenState(), ScreenState::Ready);
    EXPECT_EQ(view_.state().selectedVersion(), "2.1.1");
    EXPECT_EQ(changes_,
              (std::vector<StateField>{StateField::PlistData, StateField::OrderedKeys,
                                       StateField::SelectedVersion, StateField::LoadStatus}));
    EXPECT_EQ(view_.state().loadProblem(), LoadFailure::NotACatalog);
    ASSERT_TRUE(view_.state().catalogFrom());
    EXPECT_EQ(view_.state().catalogFrom()->time_since_epoch(), std::chrono::seconds(1'797'000'000));

    // A failed refresh keeps the cached catalog, says so in the sheet and keeps the note.
    view_.chooseBuild("2.1.0");
    ::testing::internal::CaptureStdout();
    view_.refresh();
    settle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error parsing Plist: ", 0), 0u);
    EXPECT_EQ(view_.state().selectedVersion(), "2.1.0");
    EXPECT_EQ(view_.state().refreshProblem(), LoadFailure::NotACatalog);
    EXPECT_TRUE(view_.state().catalogFrom());

    // The network comes back with the server: one load, and the notes go.
    server_.serve(kCatalogPath, 200, testing::versionsCatalog({"3.0.0"}));
    EXPECT_TRUE(view_.networkBack());
    EXPECT_FALSE(view_.networkBack()) << "a load is already under way";
    settle();
    EXPECT_EQ(http_->completed(), 3);
    EXPECT_EQ(view_.state().selectedVersion(), "3.0.0");
    EXPECT_FALSE(view_.state().loadProblem());
    EXPECT_FALSE(view_.state().refreshProblem());
    EXPECT_FALSE(view_.state().catalogFrom());
    EXPECT_FALSE(view_.networkBack()) << "a fresh catalog is shown";
}

TEST_F(CachedContentViewTest, TryAgainStartsOneLoadAndNothingWhileOneIsUnderWay) {
    ::testing::internal::CaptureStdout();
    view_.loadData();  // nothing cached, 404
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Loading);
    EXPECT_EQ(view_.state().loadProblem(), LoadFailure::NotACatalog);
    EXPECT_FALSE(view_.state().retrying());

    EXPECT_TRUE(view_.tryAgain());
    EXPECT_TRUE(view_.state().retrying());
    EXPECT_FALSE(view_.tryAgain());
    settle();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(server_.requestCount(kCatalogPath), 2);
    EXPECT_FALSE(view_.state().retrying());

    server_.serve(kCatalogPath, 200, testing::versionsCatalog({"2.1.1"}));
    EXPECT_TRUE(view_.tryAgain());
    settle();
    EXPECT_EQ(view_.screenState(), ScreenState::Ready);
    EXPECT_FALSE(view_.state().loadProblem());
    EXPECT_EQ(server_.requestCount(kCatalogPath), 3);
}

// A catalog signed with an expiry that has passed is shown all the same, and the state says
// since when it is out of date; the next catalog, signed again, clears it. The loader is the
// one the window builds, with the user's folders in a folder of the test's own, which goes
// after the view: its loader keeps each catalog there after the screen has it.
TEST(ExpiredContentViewTest, TheShownCatalogSaysWhenItExpired) {
    const testing::TemporaryFolder folder;
    ::setenv("XDG_CACHE_HOME", (folder.path() + "/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder.path() + "/state").c_str(), 1);
    const testing::MinisignSigner publisher;
    const std::string catalog = testing::versionsCatalog({"2.1.1"});
    LoopbackServer server;
    server.serve(kCatalogPath, 200, catalog);
    const auto sign = [&](const std::string& comment) {
        server.serve(
            std::string(kCatalogPath) + ".minisig", 200,
            publisher.sign(catalog, testing::MinisignSigner::Form::Hashed, std::nullopt, comment),
            "application/octet-stream");
    };
    const auto mainThread = std::make_shared<testing::QueueMainThread>();
    const ContentView view(makeCatalogLoader({.catalogUrl = server.catalogUrl(),
                                              .caFile = testing::testPki().caFile,
                                              .publicKeys = publisher.publicKey(),
                                              .mirrors = {}},
                                             mainThread, std::nullopt),
                           server.catalogUrl());
    std::vector<StateField> changes;
    view.state().setObserver([&](StateField field) { changes.push_back(field); });
    const auto load = [&] {
        const int pending = view.state().loadsPending();
        view.refresh();
        EXPECT_TRUE(testing::eventually("the load ends", [&] {
            mainThread->runPending();
            return view.state().loadsPending() == pending;
        }));
    };

    sign("timestamp:1000 expires:2000 file:vs.plist");
    load();
    EXPECT_EQ(view.screenState(), ScreenState::Ready);
    ASSERT_TRUE(view.state().expiredOn());
    EXPECT_EQ(view.state().expiredOn()->time_since_epoch(), std::chrono::seconds(2000));
    EXPECT_NE(std::find(changes.begin(), changes.end(), StateField::LoadStatus), changes.end());

    // Signed again, a few days ahead: no note.
    sign("timestamp:3000 expires:" + std::to_string(secondsNow() + 4 * 86400));
    load();
    EXPECT_FALSE(view.state().expiredOn());
    sign("timestamp:4000 expires:4000");
    load();
    EXPECT_TRUE(view.state().expiredOn());
    // Without an expiry, as every catalog signed before: no note either.
    sign("timestamp:5000 file:vs.plist");
    load();
    EXPECT_FALSE(view.state().expiredOn());
    EXPECT_EQ(view.state().selectedVersion(), "2.1.1");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace orvalia
