// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "state/content_view.h"
#include "support/counting_http_client.h"
#include "support/loopback_server.h"
#include "support/queue_main_thread.h"

namespace orvalia::testing {

// The main screen's state as it stands after a good catalog was loaded and the user picked its
// second build, with a real loader and HTTP client aimed at `catalogUrl`. Each refresh is then
// driven to its end and measured: what it printed, what it changed and what it left on the heap.
class LoadHarness {
public:
    // What one refresh did.
    struct Refresh {
        std::string printed;     // everything written to standard output meanwhile
        std::size_t heapBefore;  // heap in use before the refresh started
        std::size_t heapAfter;   // heap in use once the refresh and its transfer were gone
    };

    // The catalog the state holds before each refresh.
    static std::string goodCatalog();

    explicit LoadHarness(std::string catalogUrl, HttpSettings settings = defaultSettings());
    ~LoadHarness();

    static HttpSettings defaultSettings();

    ContentView& view() { return view_; }
    const ContentState& state() const { return view_.state(); }
    // Whether the state is exactly as the good catalog left it.
    bool unchanged() const;

    // Taps the sheet's refresh and waits until its transfer is over and what it posted has run.
    Refresh refresh();

private:
    // Runs one GET of a small answer on the same client and waits for it; by then every earlier
    // transfer has been released by the client's worker.
    void sync();

    LoopbackServer syncServer_;
    std::shared_ptr<QueueMainThread> mainThread_;
    std::shared_ptr<CountingHttpClient> http_;
    ContentView view_;
    const void* goodIdentity_ = nullptr;
    std::vector<std::string> goodGroups_;
};

}  // namespace orvalia::testing
