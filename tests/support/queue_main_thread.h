// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/main_thread.h"

namespace orvalia::testing {

// A main thread for tests: posted blocks wait in a queue until the test runs them on its own
// thread, one at a time, in posting order.
class QueueMainThread final : public MainThread {
public:
    void post(Block block) override;

    // Runs blocks as they arrive until `done` holds or nothing has arrived for `patience`.
    // Returns whether `done` holds.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = std::chrono::seconds(20));
    // Waits for `count` blocks to be posted (or `patience` to pass) without running any.
    bool waitForPosted(std::size_t count,
                       std::chrono::milliseconds patience = std::chrono::seconds(20));
    // Runs every block queued now; returns how many ran.
    std::size_t runPending();
    std::size_t queued() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Block> blocks_;
};

}  // namespace orvalia::testing
