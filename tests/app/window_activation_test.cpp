// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include "app/window_activation.h"

namespace orvalia {
namespace {

// The time at the end of a startup notification ID, as launchers write it.
TEST(LaunchTime, IsTheNumberAfterTheLastTimeMark) {
    const struct {
        const char* id;
        std::optional<std::uint32_t> time;
    } table[] = {
        {"gnome-shell-1234-host-orvalia-helper-0_TIME98765", 98765},
        {"a_TIME1_TIME2", 2},
        {"_TIME4294967295", 4294967295U},
        {"no-time", std::nullopt},
        {"_TIME", std::nullopt},
        {"x_TIME12ab", std::nullopt},
        {"x_TIME-5", std::nullopt},
        {"x_TIME4294967296", std::nullopt},  // past the 32 bits of an X server time
    };
    for (const auto& row : table) {
        EXPECT_EQ(launchTime(row.id), row.time) << row.id;
    }
}

}  // namespace
}  // namespace orvalia
