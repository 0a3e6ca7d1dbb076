// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/http_client.h"

namespace orvalia::testing {

// Passes requests to a real client and counts the completions that have returned, so a test
// can wait for a load to be over whether or not it posted anything.
class CountingHttpClient final : public HttpClient {
public:
    explicit CountingHttpClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}

    void get(const std::string& url, Completion completion) override {
        getConditional(ConditionalGet{.url = url}, std::move(completion));
    }

    void getConditional(const ConditionalGet& request, Completion completion) override {
        {
            const std::lock_guard lock(mutex_);
            ++started_;
        }
        inner_->getConditional(request, [this, url = request.url,
                                         completion = std::move(completion)](HttpResult result) {
            {
                const std::lock_guard lock(mutex_);
                began_.insert(url);
            }
            completion(std::move(result));
            // Notified under the lock: a waiter that sees the count may destroy this object at
            // once, and must not do so while the notification is still under way.
            const std::lock_guard lock(mutex_);
            ++completed_;
            changed_.notify_all();
        });
    }

    bool waitForCompleted(int count,
                          std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return completed_ >= count; });
    }

    // Waits until every request started so far has completed.
    bool waitForAll(std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, [&] { return completed_ >= started_; });
    }

    // Whether the completion of a transfer of `url` has begun; it may still be running.
    bool completionBegan(const std::string& url) const {
        const std::lock_guard lock(mutex_);
        return began_.contains(url);
    }

    int completed() const {
        const std::lock_guard lock(mutex_);
        return completed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int completed_ = 0;
    std::set<std::string> began_;
    // Last, so it goes first: the client's worker stops before the lock and the condition it
    // uses are destroyed.
    std::shared_ptr<HttpClient> inner_;
};

}  // namespace orvalia::testing
