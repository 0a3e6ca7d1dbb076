// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/build_news.h"

#include <gtest/gtest.h>

#include <span>

#include "support/fixtures.h"
#include "support/notification_fixtures.h"

namespace orvalia {
namespace {

// One row of the table: the known builds, whether this counts as a first check, the newest builds
// the catalog offers, the settings, and what must come out announced and held back.
struct NewsCase {
    const char* name;
    std::vector<std::string> known;  // releases, then "n:"-marked nightlies
    // False marks the first check ever; the last row shows that an empty known list with this set
    // to true still announces.
    bool anythingKnown;
    NewestBuilds newest;
    NotificationSettings settings;
    std::vector<NewBuild> news;
    // Defaults to empty, so rows that hold nothing back can leave it out.
    std::vector<HeldBack> heldBack = {};
};

class News : public ::testing::TestWithParam<NewsCase> {};

TEST_P(News, AreTheNewestBuildsNotKnownThatTheSettingsAskFor) {
    KnownBuilds known = testing::knownBuildsOf(GetParam().known);
    // takeNews updates known in place; the loop below checks what it recorded.
    const CheckOutcome outcome =
        takeNews(known, GetParam().anythingKnown, GetParam().newest, GetParam().settings);
    const std::vector<NewBuild>& news = outcome.announced;
    EXPECT_EQ(news, GetParam().news);
    EXPECT_EQ(outcome.heldBack, GetParam().heldBack);
    // What is not news is known from now on; the news is not, until it was shown.
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        // A kind with no newest build, such as the nightly in "NewRelease", yields nullopt and is
        // skipped.
        if (const auto& key = GetParam().newest.of(kind)) {
            const bool isNews =
                std::find(news.begin(), news.end(), NewBuild{kind, *key}) != news.end();
            // For example, in "NightlyQuietByDefault" the nightly is held back, so it is not news
            // and becomes known; in "NewRelease" 7.13.0 is announced, so it stays unknown until it
            // was shown.
            EXPECT_EQ(known.knows(kind, *key), !isNews) << *key;
        }
    }
}

// As the rows show, the defaults announce new releases but hold nightlies back with
// NightlyBuildsOff.
constexpr NotificationSettings kDefaults{};
constexpr NotificationSettings kNightlies{.newBuilds = true, .nightlyBuilds = true};
// newBuilds set to false holds back both kinds with NewBuildsOff, even though nightlyBuilds is
// true.
constexpr NotificationSettings kNothing{.newBuilds = false, .nightlyBuilds = true};

INSTANTIATE_TEST_SUITE_P(
    Cases, News,
    ::testing::Values(
        NewsCase{"FirstCheckIsQuiet",
                 {},
                 false,
                 {"7.13.0", "7.14-nightly.1"},
                 kNightlies,
                 {},
                 {{{BuildKind::Release, "7.13.0"}, HoldReason::FirstCheck},
                  {{BuildKind::Nightly, "7.14-nightly.1"}, HoldReason::FirstCheck}}},
        NewsCase{"NewRelease",
                 {"7.12.0"},
                 true,
                 {"7.13.0", std::nullopt},
                 kDefaults,
                 {{BuildKind::Release, "7.13.0"}}},
        NewsCase{
            "KnownRelease", {"7.13.0", "7.12.0"}, true, {"7.12.0", std::nullopt}, kDefaults, {}},
        NewsCase{"NightlyQuietByDefault",
                 {"7.13.0"},
                 true,
                 {"7.13.0", "7.14-nightly.1"},
                 kDefaults,
                 {},
                 {{{BuildKind::Nightly, "7.14-nightly.1"}, HoldReason::NightlyBuildsOff}}},
        // Held back once: from then on it is known.
        NewsCase{"NightlyKnownWhileOff",
                 {"7.13.0", "n:7.14-nightly.1"},
                 true,
                 {"7.13.0", "7.14-nightly.1"},
                 kDefaults,
                 {}},
        NewsCase{"NightlyWhenAskedFor",
                 {"7.13.0", "n:7.14-nightly.1"},
                 true,
                 {"7.13.1", "7.14-nightly.2"},
                 kNightlies,
                 {{BuildKind::Release, "7.13.1"}, {BuildKind::Nightly, "7.14-nightly.2"}}},
        NewsCase{"NewBuildsOffSilencesNightliesToo",
                 {"7.13.0"},
                 true,
                 {"7.13.1", "7.14-nightly.2"},
                 kNothing,
                 {},
                 {{{BuildKind::Release, "7.13.1"}, HoldReason::NewBuildsOff},
                  {{BuildKind::Nightly, "7.14-nightly.2"}, HoldReason::NewBuildsOff}}},
        NewsCase{"AnEmptyFileIsNotAFirstCheck",
                 {},
                 true,
                 {"7.13.0", std::nullopt},
                 kDefaults,
                 {{BuildKind::Release, "7.13.0"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// "order" always holds only 7.13.0, and the entries may be empty; the catalog is dereferenced
// without a check, so every entries text used must parse.
Catalog catalogOf(const std::string& entries) {
    const std::string xml = testing::catalogXml("<array><string>7.13.0</string></array>", entries);
    return *readCatalog(std::span<const char>(xml)).catalog;
}

struct NotificationCase {
    const char* name;
    std::string entries;
    std::string body;
};

class BuildNotificationTexts : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(BuildNotificationTexts, SayTheBuildIsAvailableThenTheChangelogsFirstLineAndTheSize) {
    // In the summary, %1 becomes a name followed by the key, and the size line starts with the
    // downloadSize label, as the expected texts show.
    const DesktopNotification notification =
        buildNotification(catalogOf(GetParam().entries), "7.13.0",
                          {.summary = "Neu: %1", .downloadSizeLabel = "Size: ", .openLabel = "Go"});
    EXPECT_EQ(notification.summary, "Neu: Orvalia 7.13.0");
    EXPECT_EQ(notification.body, GetParam().body);
    EXPECT_EQ(notification.openLabel, "Go");
}

// Only "critical" = "true" makes the notification one that must not wait, which says so.
TEST(BuildNotificationTexts, ACriticalBuildSaysSoAndMustNotWait) {
    // criticalSummary replaces summary only for a critical build.
    const NotificationWords words{.summary = "Neu: %1", .criticalSummary = "Wichtig: %1"};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"<key>7.13.0</key><dict><key>critical</key><string>true</string></dict>", true},
        {"<key>7.13.0</key><dict><key>critical</key><string>false</string></dict>", false},
        {"<key>7.13.0</key><dict><key>critical</key><true/></dict>", false},
        {"<key>7.13.0</key><dict><key>critical</key><string>yes</string></dict>", false},
    };
    // Only the string "true" counts: a boolean true element, "false" and "yes" all leave the
    // notification non-critical.
    for (const auto& [entries, critical] : cases) {
        const DesktopNotification notification =
            buildNotification(catalogOf(entries), "7.13.0", words);
        EXPECT_EQ(notification.critical, critical) << entries;
        EXPECT_EQ(notification.summary,
                  critical ? "Wichtig: Orvalia 7.13.0" : "Neu: Orvalia 7.13.0")
            << entries;
    }
    // With no words given, a critical build gets the built-in English summary.
    EXPECT_EQ(buildNotification(catalogOf(cases[1].first), "7.13.0", {}).summary,
              "Important update: Orvalia 7.13.0");
}

TEST(BuildNotificationTexts, AnExpiredCatalogSaysSinceWhen) {
    // With no words given, the built-in English texts are used and the time is written in UTC.
    DesktopNotification notification = expiredCatalogNotification(1797000000, {});
    EXPECT_EQ(notification.summary, "The catalog is out of date");
    EXPECT_EQ(notification.body, "It expired on 2026-12-11 14:40:00 UTC. Newer builds may exist.");
    EXPECT_FALSE(notification.critical);
    // A timeText function replaces the built-in time formatting, so here the seconds come out as
    // plain digits in the body.
    notification = expiredCatalogNotification(
        1797000000, {.expiredBody = "Abgelaufen am %1.",
                     .timeText = [](std::uint64_t seconds) { return std::to_string(seconds); },
                     .openLabel = "Öffnen"});
    EXPECT_EQ(notification.body, "Abgelaufen am 1797000000.");
    EXPECT_EQ(notification.openLabel, "Öffnen");
}

// An entry for 7.13.0 holding only a changelog, with no download size, so the body is the first
// line alone.
std::string changelogEntry(const std::string& changelog) {
    return "<key>7.13.0</key><dict><key>changelog</key><string>" + changelog + "</string></dict>";
}

// A size that is not a string is ignored, blank leading lines are skipped and the size is trimmed;
// a leading dash, star or bullet followed by a blank is dropped, but "-5" keeps its dash. The
// character reference keeps a real carriage return in the parsed text, since XML parsers turn a
// literal one into a line feed. The long line is cut after its 100 x's, dropping the y's; the long
// word is cut before the e, so the combining accent is never separated from its letter.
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
