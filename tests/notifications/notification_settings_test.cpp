// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/notification_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvalia {
namespace {

// Case is ignored for "true" and "false", and "1" and "0" count too. Any other text falls back to
// byDefault rather than being guessed at, including an empty string, "off", a trailing newline or
// an embedded NUL.
TEST(NotificationSettings, AStoredSwitchReadsAsWrittenAndAnythingElseAsItsDefault) {
    const struct {
        // nullopt is a switch that was never stored, which is distinct from an empty string,
        // though both read as the default.
        std::optional<std::string_view> stored;
        bool byDefault;
        bool reads;
    } table[] = {
        {"true", false, true},
        {"false", true, false},
        {"TRUE", false, true},
        {"False", true, false},
        {"1", false, true},
        {"0", true, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        // A hand edit gone wrong or a damaged file.
        {"", true, true},
        {"", false, false},
        {"yes", false, false},
        {"off", true, true},
        {"truee", false, false},
        {"2", false, false},
        {"true\n", false, false},
        {std::string_view("f\0lse", 5), true, true},
    };
    for (const auto& row : table) {
        // The message quotes the stored text, or prints "none" for an absent value, so a failing
        // row can be told apart.
        EXPECT_EQ(readSwitch(row.stored, row.byDefault), row.reads)
            << (row.stored ? "\"" + std::string(*row.stored) + "\"" : "none") << " by default "
            << row.byDefault;
    }
}

TEST(NotificationSettings, EachSwitchFallsBackToItsOwnDefaultAndNightliesNeedNewBuilds) {
    const NotificationSettings none = readNotificationSettings(std::nullopt, std::nullopt);
    EXPECT_TRUE(none.newBuilds);
    EXPECT_FALSE(none.nightlyBuilds);
    EXPECT_FALSE(none.announcesNightlyBuilds());

    // Unreadable text in both switches sends each to its own default: news on, nightlies off.
    const NotificationSettings damaged = readNotificationSettings("maybe", "@Invalid()");
    EXPECT_TRUE(damaged.newBuilds);
    EXPECT_FALSE(damaged.nightlyBuilds);

    EXPECT_TRUE(readNotificationSettings("true", "true").announcesNightlyBuilds());
    const NotificationSettings off = readNotificationSettings("false", "true");
    EXPECT_FALSE(off.newBuilds);
    EXPECT_TRUE(off.nightlyBuilds);  // kept for when the news is turned on again
    // Nightly news needs both switches on, so a kept nightly switch says nothing while newBuilds
    // is off.
    EXPECT_FALSE(off.announcesNightlyBuilds());

    for (const bool on : {true, false}) {
        // The default is the opposite of the written value, so the round trip through switchText
        // cannot pass by falling back.
        EXPECT_EQ(readSwitch(switchText(on), !on), on);
    }
}

}  // namespace
}  // namespace orvalia
