// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/notification_texts.h"

#include <gtest/gtest.h>

#include <span>

#include "support/fixtures.h"

namespace orvalia {
namespace {

// The order lists only 7.13.0, and the entries' XML goes in beside it. The dereference assumes the
// catalog reads, so every entries string in these tests must be well-formed.
Catalog catalogOf(const std::string& entries) {
    const std::string xml = testing::catalogXml("<array><string>7.13.0</string></array>", entries);
    return *readCatalog(std::span<const char>(xml)).catalog;
}

// The name becomes the instantiated test's suffix, entries is the raw XML of the catalog's
// entries, and body is the exact body expected.
struct NotificationCase {
    const char* name;
    std::string entries;
    std::string body;
};

class BuildNotificationTexts : public ::testing::TestWithParam<NotificationCase> {};

// The %1 in the summary becomes "Orvalia " plus the version, so "Neu: %1" with 7.13.0 gives "Neu:
// Orvalia 7.13.0", whatever the entries hold.
TEST_P(BuildNotificationTexts, SayTheBuildIsAvailableThenTheChangelogsFirstLineAndTheSize) {
    const DesktopNotification notification =
        buildNotification(catalogOf(GetParam().entries), "7.13.0",
                          {.summary = "Neu: %1", .downloadSizeLabel = "Size: ", .openLabel = "Go"});
    EXPECT_EQ(notification.summary, "Neu: Orvalia 7.13.0");
    EXPECT_EQ(notification.body, GetParam().body);
    EXPECT_EQ(notification.openLabel, "Go");
}

// Only "critical" = "true" makes the notification one that must not wait, which says so.
TEST(BuildNotificationTexts, ACriticalBuildSaysSoAndMustNotWait) {
    const NotificationWords words{.summary = "Neu: %1", .criticalSummary = "Wichtig: %1"};
    // Only the string "true" counts: the boolean <true/>, "false", "yes" and a missing entry all
    // leave the build ordinary.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"<key>7.13.0</key><dict><key>critical</key><string>true</string></dict>", true},
        {"<key>7.13.0</key><dict><key>critical</key><string>false</string></dict>", false},
        {"<key>7.13.0</key><dict><key>critical</key><true/></dict>", false},
        {"<key>7.13.0</key><dict><key>critical</key><string>yes</string></dict>", false},
    };
    for (const auto& [entries, critical] : cases) {
        const DesktopNotification notification =
            buildNotification(catalogOf(entries), "7.13.0", words);
        EXPECT_EQ(notification.critical, critical) << entries;
        EXPECT_EQ(notification.summary,
                  critical ? "Wichtig: Orvalia 7.13.0" : "Neu: Orvalia 7.13.0")
            << entries;
    }
    // Empty words fall back to the built-in English critical summary.
    EXPECT_EQ(buildNotification(catalogOf(cases[1].first), "7.13.0", {}).summary,
              "Important update: Orvalia 7.13.0");
}

TEST(BuildNotificationTexts, AnExpiredCatalogSaysSinceWhen) {
    // Default words give English text with the expiry written as a UTC date and time.
    DesktopNotification notification = expiredCatalogNotification(1797000000, {});
    EXPECT_EQ(notification.summary, "The catalog is out of date");
    EXPECT_EQ(notification.body, "It expired on 2026-12-11 14:40:00 UTC. Newer builds may exist.");
    EXPECT_FALSE(notification.critical);
    // Given words replace the body template and the time formatter. This formatter prints the raw
    // seconds, so the %1 substitution itself can be checked.
    notification = expiredCatalogNotification(
        1797000000, {.expiredBody = "Abgelaufen am %1.",
                     .timeText = [](std::uint64_t seconds) { return std::to_string(seconds); },
                     .openLabel = "Öffnen"});
    EXPECT_EQ(notification.body, "Abgelaufen am 1797000000.");
    EXPECT_EQ(notification.openLabel, "Öffnen");
}

// The entry has no downloadSize, so the expected body is only the changelog's first line.
std::string changelogEntry(const std::string& changelog) {
    return "<key>7.13.0</key><dict><key>changelog</key><string>" + changelog + "</string></dict>";
}

// The body is the first non-blank changelog line, stripped of whitespace and a leading "-", "*" or
// "•" marker, then a newline, the size label and the trimmed size when downloadSize is a string. A
// line holding only a marker counts as blank, and "-5" keeps its dash because no blank follows it.
// In LongLine, the 100 x's, a blank and 30 y's are too long, so the line ends after the x's with
// "…". In LongWord, the only blank is in the earlier half, so the cut falls before the e with its
// combining accent.
INSTANTIATE_TEST_SUITE_P(
    Entries, BuildNotificationTexts,
    ::testing::Values(
        NotificationCase{"Both",
                         "<key>7.13.0</key><dict><key>downloadSize</key><string>48 MB</string>"
                         "<key>changelog</key><string>Faster.\nMore.</string></dict>",
                         "Faster.\nSize: 48 MB"},
        NotificationCase{"NoEntry", "", ""},
        NotificationCase{"SizeNotAString",
                         "<key>7.13.0</key><dict><key>downloadSize</key><integer>48</integer>"
                         "<key>changelog</key><string>\n \nFirst.</string></dict>",
                         "First."},
        NotificationCase{"BlankChangelog",
                         "<key>7.13.0</key><dict><key>downloadSize</key><string> 1 GB </string>"
                         "<key>changelog</key><string>  \n\t\n</string></dict>",
                         "Size: 1 GB"},
        NotificationCase{"DashMarker", changelogEntry("\n  - Faster start\n- More"),
                         "Faster start"},
        NotificationCase{"StarMarker", changelogEntry("*\tFaster start"), "Faster start"},
        NotificationCase{"BulletMarker", changelogEntry("\u2022 Faster start"), "Faster start"},
        NotificationCase{"MarkerAlone", changelogEntry("-\n- Faster start"), "Faster start"},
        NotificationCase{"NoMarker", changelogEntry("-5 % smaller"), "-5 % smaller"},
        // Every line end a desktop knows ends the first line.
        NotificationCase{"LineSeparator", changelogEntry("First\u2028Second"), "First"},
        NotificationCase{"NextLine", changelogEntry("First\u0085Second"), "First"},
        NotificationCase{"CarriageReturn", changelogEntry("First&#13;Second"), "First"},
        // A long line ends at its last word that fits, with the ellipsis in the room.
        NotificationCase{"LongLine",
                         changelogEntry(std::string(100, 'x') + " " + std::string(30, 'y')),
                         std::string(100, 'x') + "…"},
        // Without a blank in the later half of the room: at a character, never between a
        // letter and its accent.
        NotificationCase{"LongWord", changelogEntry("ab " + std::string(115, 'x') + "e\u0301tail"),
                         "ab " + std::string(115, 'x') + "…"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
