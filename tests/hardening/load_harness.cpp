// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "load_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <span>

#include "support/fixtures.h"
#include "support/heap_usage.h"
#include "support/test_pki.h"

namespace orvalia::testing {

namespace {

// Served by the loopback server with a small plain-text body; sync fetches it to learn that every
// earlier transfer is over.
constexpr const char* kSyncPath = "/sync";
// Kept in this order, not sorted: unchanged compares the state's ordered keys with this exact
// list, and the chosen build is the second entry, "1.2.0".
const std::vector<std::string> kGoodKeys = {"1.2.1", "1.2.0", "1.1.4", "1.3.0-nightly2"};

}  // namespace

// Lists every key in "order" and gives each one an entry whose version equals the key and whose
// helperver is 3.
std::string LoadHarness::goodCatalog() {
    std::string order = "<array>";
    std::string entries;
    for (const std::string& key : kGoodKeys) {
        order += "<string>" + key + "</string>";
        entries += "<key>" + key + "</key><dict><key>version</key><string>" + key +
                   "</string><key>helperver</key><string>3</string></dict>";
    }
    return catalogXml(order + "</array>", entries);
}

HttpSettings LoadHarness::defaultSettings() {
    return {.caFile = testPki().caFile};
}

// Members are built in declaration order, so syncServer_ starts before the client and the view;
// the counting wrapper lets sync and refresh wait for a number of finished transfers.
LoadHarness::LoadHarness(std::string catalogUrl, HttpSettings settings)
    : mainThread_(std::make_shared<QueueMainThread>()),
      http_(std::make_shared<CountingHttpClient>(makeCurlHttpClient(std::move(settings)))),
      view_(std::make_shared<CatalogLoader>(http_, mainThread_), std::move(catalogUrl)) {
    syncServer_.serve(kSyncPath, 200, "sync", "text/plain");

    // The state a user has after the first load and a choice in the sheet.
    const std::string good = goodCatalog();
    // The catalog is dereferenced without a check, so the good catalog must parse.
    CatalogReading reading = readCatalog(std::span<const char>(good));
    ContentState& state = view_.state();
    // The identity is taken before the catalog is moved into the state; unchanged compares against
    // it to detect a replaced catalog.
    goodIdentity_ = reading.catalog->identity();
    state.setPlistData(std::move(*reading.catalog));
    state.setOrderedKeys(reading.order);
    view_.preparegrp();
    view_.presentSheet();
    view_.chooseBuild(kGoodKeys[1]);
    goodGroups_ = state.orderedGroups();
    // The client's first transfer sets up libcurl and OpenSSL for good; keep that out of the
    // figures.
    sync();
}

LoadHarness::~LoadHarness() = default;

bool LoadHarness::unchanged() const {
    const ContentState& s = view_.state();
    return s.plistData() && s.plistData()->identity() == goodIdentity_ &&
           s.orderedKeys() == kGoodKeys && s.selectedVersion() == kGoodKeys[1] &&
           s.orderedGroups() == goodGroups_ && !s.showmysheet();
}

void LoadHarness::sync() {
    std::atomic<bool> done = false;
    const int before = http_->completed();
    // The callback writes a local by reference, which is why sync waits for the completed count
    // before returning.
    http_->get(syncServer_.baseUrl() + kSyncPath, [&done](HttpResult) { done = true; });
    EXPECT_TRUE(http_->waitForCompleted(before + 1));
    EXPECT_TRUE(done);
}

LoadHarness::Refresh LoadHarness::refresh() {
    Refresh result{};
    sync();
    // The heap is read between two syncs, so transfers from earlier calls have already been
    // released and do not count.
    result.heapBefore = heapBytesInUse();
    const int before = http_->completed();
    ::testing::internal::CaptureStdout();
    view_.refresh();
    // The catalog transfer gets up to three minutes, and the posted work runs on this thread only
    // after it ends, so every state change happens while stdout is captured.
    EXPECT_TRUE(http_->waitForCompleted(before + 1, std::chrono::minutes(3)));
    mainThread_->runPending();
    result.printed = ::testing::internal::GetCapturedStdout();
    sync();
    result.heapAfter = heapBytesInUse();
    return result;
}

}  // namespace orvalia::testing
