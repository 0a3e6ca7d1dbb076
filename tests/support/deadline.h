// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace orvalia::testing {

// How long a test waits for something that happens at once on an idle machine: room for a loaded
// two-core machine under a sanitizer, and well inside every suite's CTest timeout.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

// Checks `condition` every few milliseconds until it holds or `patience` has passed; whether it
// holds. For threads that must never wait forever, such as a test server's handlers.
template <typename Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds patience = kPatience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The same for a test's own waits: fails saying what never happened.
template <typename Condition>
::testing::AssertionResult eventually(std::string_view what, Condition&& condition,
                                      std::chrono::milliseconds patience = kPatience) {
    if (waitFor(condition, patience)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "never happened within " << patience.count() << " ms: " << what;
}

}  // namespace orvalia::testing
