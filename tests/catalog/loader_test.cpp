// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "catalog/loader.h"
#include "support/counting_http_client.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/queue_main_thread.h"
#include "support/refusing_port.h"

namespace orvalia {
namespace {

using testing::LoopbackServer;
using testing::QueueMainThread;

const std::string kCatalogPath = testing::kCatalogPath;

// ORVALIA_FIXTURES is a path given to the build; the fixture's first build is 1.2.1.
std::string exampleCatalog() {
    return testing::readFile(std::string(ORVALIA_FIXTURES) + "/example.plist");
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One loader against a real server; each load's outcome is what reached the main thread and
// what was printed meanwhile.
class LoaderTest : public ::testing::Test {
protected:
    struct Outcome {
        std::optional<LoadedCatalog> applied;
        std::optional<LoadFailure> failure;
        std::string printed;
    };

    // Wraps the curl client in a counting one so that load can wait for each transfer to finish.
    // Members are built in declaration order, so mainThread_ exists before loader_ takes it.
    explicit LoaderTest(HttpSettings settings = {.caFile = testing::testPki().caFile})
        : http_(std::make_shared<testing::CountingHttpClient>(
              makeCurlHttpClient(std::move(settings)))),
          loader_(std::make_shared<CatalogLoader>(http_, mainThread_)) {}

    // Loads `url`, waits until its completion has returned, then runs what it posted.
    Outcome load(const std::string& url) {
        Outcome outcome;
        // Read before the load starts, so before + 1 waits for this load's transfer and not an
        // earlier one.
        const int before = http_->completed();
        ::testing::internal::CaptureStdout();
        loader_->load(
            url, [&](LoadedCatalog loaded) { outcome.applied = std::move(loaded); },
            [&](FailedLoad failed) { outcome.failure = failed.reason; });
        // The transfer's completion has returned, but the callbacks it posted wait in mainThread_
        // until runPending runs them.
        EXPECT_TRUE(http_->waitForCompleted(before + 1));
        mainThread_->runPending();
        outcome.printed = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    std::shared_ptr<QueueMainThread> mainThread_ = std::make_shared<QueueMainThread>();
    std::shared_ptr<testing::CountingHttpClient> http_;
    std::shared_ptr<CatalogLoader> loader_;
};

TEST_F(LoaderTest, LoadsXmlAndBinaryCatalogs) {
    LoopbackServer server;
    server.serve("/xml", 200, exampleCatalog(), "application/xml");
    // The same catalog in binary form, served with no content type given.
    server.serve("/binary", 200, testing::toBinaryPlist(exampleCatalog()));
    for (const char* path : {"/xml", "/binary"}) {
        Outcome outcome = load(server.baseUrl() + path);
        ASSERT_TRUE(outcome.applied) << path;
        EXPECT_EQ(outcome.applied->order.front(), "1.2.1");
        EXPECT_EQ(outcome.printed, "");
        // The keys are held once: in `order`, no longer in the tree, which keeps the entries.
        EXPECT_FALSE(outcome.applied->catalog.lookup(keys::kOrder)) << path;
        EXPECT_TRUE(entryFor(outcome.applied->catalog, "1.2.1")) << path;
    }
}

TEST_F(LoaderTest, StatusIsIgnoredAndAnErrorPageIsParsed) {
    // The default answer is 404 with an HTML page. The loader reads that page as a catalog and
    // prints one parse-error line.
    LoopbackServer server;  // answers 404 with an HTML page
    Outcome notFound = load(server.catalogUrl());
    EXPECT_FALSE(notFound.applied);
    ASSERT_TRUE(startsWith(notFound.printed, kParseErrorLine)) << notFound.printed;
    // Exactly one newline, so exactly one line is printed.
    EXPECT_EQ(std::count(notFound.printed.begin(), notFound.printed.end(), '\n'), 1);

    // A 500 carrying a real catalog is applied, which shows the status is never looked at.
    server.serve(kCatalogPath, 500, exampleCatalog());
    EXPECT_TRUE(load(server.catalogUrl()).applied);
}

TEST_F(LoaderTest, WrongShapesAreDroppedSilently) {
    LoopbackServer server;
    // A plist whose root is an array, a catalog whose order is not an array of builds, and an
    // order of integers. Each is refused with nothing printed.
    for (const std::string& body : {
             std::string("<plist version=\"1.0\"><array><string>1.0</string></array></plist>"),
             testing::catalogXml("", "<key>1.0.0</key><dict/>"),
             testing::catalogXml("<array><integer>1</integer></array>"),
         }) {
        server.serve(kCatalogPath, 200, body);
        Outcome outcome = load(server.catalogUrl());
        EXPECT_FALSE(outcome.applied) << body;
        EXPECT_EQ(outcome.printed, "") << body;
    }
}

// An empty order array is still a catalog, applied with no builds.
TEST_F(LoaderTest, EmptyOrderIsACatalog) {
    LoopbackServer server;
    server.serve(kCatalogPath, 200, testing::catalogXml("<array/>"));
    Outcome outcome = load(server.catalogUrl());
    ASSERT_TRUE(outcome.applied);
    EXPECT_TRUE(outcome.applied->order.empty());
}

TEST_F(LoaderTest, ConnectionRefusedPrintsTheFetchLine) {
    // Nothing accepts connections on this port, so the load fails before any answer arrives.
    const testing::RefusingPort refusing;
    const std::string url = refusing.catalogUrl();
    Outcome outcome = load(url);
    EXPECT_FALSE(outcome.applied);
    EXPECT_TRUE(startsWith(outcome.printed, kFetchErrorLine)) << outcome.printed;
}

// Ten loads are left waiting on the server while the loader and its client are destroyed. Once
// released, none may post a completion or apply a catalog.
TEST(LoaderShutdown, PendingLoadsEndWithoutRunningAnything) {
    // Declared before the server: its handler threads read the flag until the server is gone.
    std::atomic<bool> release = false;
    LoopbackServer server;
    // Each request blocks in its handler thread until release is set.
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        testing::waitFor([&] { return release.load(); });
        response.set_content(exampleCatalog(), "application/x-plist");
    });
    auto mainThread = std::make_shared<QueueMainThread>();
    std::atomic<int> applied = 0;
    {
        auto http = makeCurlHttpClient({.caFile = testing::testPki().caFile});
        CatalogLoader loader(std::move(http), mainThread);
        for (int i = 0; i < 10; ++i) {
            loader.load(server.catalogUrl(), [&](LoadedCatalog) { ++applied; });
        }
        // All ten requests must have reached the server before the loader goes, so the loader is
        // destroyed with transfers under way, not before sending them.
        ASSERT_TRUE(testing::eventually("the server saw the ten requests",
                                        [&] { return server.requestCount(kCatalogPath) == 10; }));
    }  // the client is gone with ten transfers under way
    release = true;
    // runPending returns how many tasks it ran; zero means nothing was posted after shutdown.
    EXPECT_EQ(mainThread->runPending(), 0u);
    EXPECT_EQ(applied, 0);
}

}  // namespace
}  // namespace orvalia
