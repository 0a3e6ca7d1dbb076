// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "load_harness.h"
#include "support/deadline.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/silent_server.h"

namespace orvalia {
namespace {

using namespace std::chrono_literals;
using testing::kCatalogPath;
using testing::LoadHarness;
using testing::LoopbackServer;

constexpr std::size_t kHeapSlack = 256 * 1024;
constexpr int kRounds = 3;

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What one refresh against a misbehaving server did, checked and reported the same way for
// every server.
class HostileServer : public ::testing::Test {
protected:
    // Each refresh must end with the fetch line (its description containing `detail`) and leave
    // the state as it was. The heap is judged on the last of a few rounds: the servers share the
    // process, and their worker threads set themselves up the first few times they are used.
    void expectFetchFailure(LoadHarness& harness, const std::string& label,
                            const std::string& detail = "", int rounds = kRounds) {
        for (int round = 1; round <= rounds; ++round) {
            SCOPED_TRACE(round);
            const LoadHarness::Refresh refresh = harness.refresh();
            EXPECT_TRUE(startsWith(refresh.printed, kFetchErrorLine)) << refresh.printed;
            EXPECT_EQ(std::count(refresh.printed.begin(), refresh.printed.end(), '\n'), 1)
                << refresh.printed;
            EXPECT_NE(refresh.printed.find(detail), std::string::npos) << refresh.printed;
            EXPECT_TRUE(harness.unchanged());
            if (round == rounds) {
                EXPECT_LE(refresh.heapAfter, refresh.heapBefore + kHeapSlack);
            }
            std::cerr << "[heap] " << label << " round " << round
                      << " before=" << refresh.heapBefore << " after=" << refresh.heapAfter
                      << " line=" << refresh.printed;
        }
    }

    // The idle limit is 60 s in the app; the servers that never answer meet a shorter one.
    static HttpSettings shortIdleLimit() {
        HttpSettings settings = LoadHarness::defaultSettings();
        settings.idleLimit = 1s;
        return settings;
    }
};

TEST_F(HostileServer, AcceptsAndNeverAnswersTheHandshake) {
    testing::SilentServer server;
    LoadHarness harness(server.catalogUrl(), shortIdleLimit());
    expectFetchFailure(harness, "silent", "Timeout was reached");
    EXPECT_EQ(server.accepted(), kRounds);  // one connection each, and no retry
}

TEST_F(HostileServer, ReadsTheRequestAndNeverAnswers) {
    std::atomic<bool> release = false;  // outlives the server's threads
    LoopbackServer server;
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response&) {
        testing::waitFor([&] { return release.load(); });
    });
    LoadHarness harness(server.catalogUrl(), shortIdleLimit());
    expectFetchFailure(harness, "never answers", "Timeout was reached");
    release = true;
}

TEST_F(HostileServer, DripsOneByteASecondThenClosesMidBody) {
    LoopbackServer server;
    const std::string catalog = LoadHarness::goodCatalog();
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            catalog.size(), "application/x-plist",
            [&catalog](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 3) {
                    return false;  // closes the connection with the body unfinished
                }
                std::this_thread::sleep_for(1s);  // the pace under test, not a wait
                return sink.write(catalog.data() + offset, 1);
            });
    });
    LoadHarness harness(server.catalogUrl());  // the app's own idle limit
    expectFetchFailure(harness, "drip", "partial");
}

// The background check's limit on a whole transfer: a server that never pauses long enough for
// the idle limit is cut off all the same.
TEST_F(HostileServer, DripsPastTheTransferLimit) {
    std::atomic<bool> release = false;  // outlives the server's threads
    LoopbackServer server;
    const std::string catalog(1024 * 1024, ' ');
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            catalog.size(), "application/x-plist",
            [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);  // the pace under test, not a wait
                return !release.load() && sink.write(catalog.data() + offset, 1);
            });
    });
    // Bytes come ten times a second, so only the transfer's limit may end it: an idle limit as
    // short as that one would race it on a loaded machine.
    HttpSettings settings = LoadHarness::defaultSettings();
    settings.idleLimit = 30s;
    settings.transferLimit = 1500ms;
    LoadHarness harness(server.catalogUrl(), settings);
    expectFetchFailure(harness, "drip past the limit", "Operation timed out after ");
    release = true;
}

TEST_F(HostileServer, ClosesMidBody) {
    LoopbackServer server;
    const std::string catalog = LoadHarness::goodCatalog();
    server.handle(kCatalogPath, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            catalog.size(), "application/x-plist",
            [&catalog](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset > 0) {
                    return false;
                }
                return sink.write(catalog.data(), catalog.size() / 2);
            });
    });
    LoadHarness harness(server.catalogUrl());
    expectFetchFailure(harness, "closes mid-body", "partial");
}

TEST_F(HostileServer, ServerErrorWithAPropertyListIsReadAsTheCatalog) {
    LoopbackServer server;
    server.serve(kCatalogPath, 500, testing::catalogXml("<array><string>9.0.0</string></array>"));
    LoadHarness harness(server.catalogUrl());
    const LoadHarness::Refresh refresh = harness.refresh();
    EXPECT_EQ(refresh.printed, "");
    EXPECT_EQ(harness.state().orderedKeys(), std::vector<std::string>{"9.0.0"});
    EXPECT_EQ(harness.state().selectedVersion(), "9.0.0");
    EXPECT_EQ(harness.state().orderedGroups(), std::vector<std::string>{"9.0"});
}

}  // namespace
}  // namespace orvalia
