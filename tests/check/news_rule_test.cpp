// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/news_rule.h"

#include <gtest/gtest.h>

#include "support/check_fixtures.h"

namespace orvalia {
namespace {

using testing::catalogOf;
using testing::criticalXml;
using testing::entryXml;
using testing::kCountingInstallId;
using testing::rolloutXml;

struct NewsCase {
    const char* name;
    std::vector<std::string> known;  // releases, then "n:"-marked nightlies
    bool anythingKnown;
    NewestBuilds newest;
    NotificationSettings settings;
    std::vector<NewBuild> news;
    std::vector<HeldBack> heldBack = {};
};

class News : public ::testing::TestWithParam<NewsCase> {};

TEST_P(News, AreTheNewestBuildsNotKnownThatTheSettingsAskFor) {
    KnownBuilds known = testing::knownBuildsOf(GetParam().known);
    const CheckOutcome outcome =
        takeNews(known, GetParam().anythingKnown, GetParam().newest, GetParam().settings);
    const std::vector<NewBuild>& news = outcome.announced;
    EXPECT_EQ(news, GetParam().news);
    EXPECT_EQ(outcome.heldBack, GetParam().heldBack);
    // What is not news is known from now on; the news is not, until it was shown.
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        if (const auto& key = GetParam().newest.of(kind)) {
            const bool isNews =
                std::find(news.begin(), news.end(), NewBuild{kind, *key}) != news.end();
            EXPECT_EQ(known.knows(kind, *key), !isNews) << *key;
        }
    }
}

constexpr NotificationSettings kDefaults{};
constexpr NotificationSettings kNightlies{.newBuilds = true, .nightlyBuilds = true};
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

// The news rule through whole checks: each step is a check of a catalog with "order"
// 7.13.2, 7.13.1, 7.14-nightly.2, 7.14-nightly.1 for the install kCountingInstallId, whose news is
// then shown. `held` are the newest builds that their rollout holds back from this install.
struct Step {
    std::string entries;  // the entries' XML
    NotificationSettings settings;
    std::vector<NewBuild> news;
    std::vector<NewBuild> held = {};
    // Why `held` are held: a "rollout" that cannot be read holds a build for every install.
    HoldReason heldFor = HoldReason::NotYetInPhase;
    // The catalog's "order" as raw XML.
    std::string order =
        "<array><string>7.13.2</string><string>7.13.1</string>"
        "<string>7.14-nightly.2</string><string>7.14-nightly.1</string></array>";
};

struct NewsRuleCase {
    const char* name;
    std::vector<std::string> known;  // releases, then "n:"-marked nightlies
    std::vector<Step> steps;
};

class NewsRule : public ::testing::TestWithParam<NewsRuleCase> {};

TEST_P(NewsRule, TellsTheFirstBuildInPhaseOnce) {
    KnownBuilds known = testing::knownBuildsOf(GetParam().known);
    bool anythingKnown = !known.empty();
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        std::vector<std::string> order;
        const Catalog catalog = catalogOf(step.order, step.entries, &order);
        const CheckOutcome outcome =
            takePhasedNews(known, anythingKnown, catalog, order, kCountingInstallId, step.settings);
        EXPECT_EQ(outcome.announced, step.news) << "step " << i + 1;
        std::vector<NewBuild> held;
        for (const HeldBack& hold : outcome.heldBack) {
            if (hold.reason == HoldReason::NotYetInPhase ||
                hold.reason == HoldReason::RolloutUnreadable) {
                held.push_back(hold.build);
                EXPECT_EQ(hold.reason, step.heldFor) << "step " << i + 1;
                EXPECT_FALSE(known.knows(hold.build.kind, hold.build.key))
                    << "step " << i + 1 << ": a held build was recorded";
            }
        }
        EXPECT_EQ(held, step.held) << "step " << i + 1;
        // As the check records the news it showed.
        for (const NewBuild& build : outcome.announced) {
            known.learn(build.kind, build.key);
        }
        known.learnListedBehind(order);
        anythingKnown = true;
    }
}

constexpr NotificationSettings kReleases{};
const NewBuild kRelease{BuildKind::Release, "7.13.2"};
const NewBuild kOlderRelease{BuildKind::Release, "7.13.1"};
const NewBuild kNightly{BuildKind::Nightly, "7.14-nightly.2"};
const std::vector<std::string> kKnown = {"7.13.1", "n:7.14-nightly.1"};
constexpr HoldReason kUnreadable = HoldReason::RolloutUnreadable;

std::string newest(const std::string& keys) {
    return entryXml("7.13.2", keys);
}

// A catalog whose newest release has this "rollout" value.
std::string newestAt(const std::string& valueXml) {
    return newest(rolloutXml(valueXml));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewsRule,
    ::testing::Values(
        NewsRuleCase{"RolloutAbsent", kKnown, {{"", kNightlies, {kRelease, kNightly}}}},
        NewsRuleCase{
            "RolloutFull", kKnown, {{newestAt("<string>100</string>"), kReleases, {kRelease}}}},
        NewsRuleCase{"RolloutAboveTheBucket",
                     kKnown,
                     {{newestAt("<string>63</string>"), kReleases, {kRelease}}}},
        NewsRuleCase{"RolloutBelowTheBucket",
                     kKnown,
                     {{newestAt("<string>50</string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{
            "Halted", kKnown, {{newestAt("<string>0</string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{"PercentSign",
                     kKnown,
                     {{newestAt("<string>10%</string>"), kReleases, {}, {kRelease}, kUnreadable}}},
        NewsRuleCase{"Fraction",
                     kKnown,
                     {{newestAt("<string>0.9</string>"), kReleases, {}, {kRelease}, kUnreadable}}},
        NewsRuleCase{"Empty",
                     kKnown,
                     {{newestAt("<string></string>"), kReleases, {}, {kRelease}, kUnreadable}}},
        NewsRuleCase{"OverAHundred",
                     kKnown,
                     {{newestAt("<string>101</string>"), kReleases, {}, {kRelease}, kUnreadable}}},
        NewsRuleCase{
            "Integer",
            kKnown,
            {{newestAt("<integer>100</integer>"), kReleases, {}, {kRelease}, kUnreadable}}},
        NewsRuleCase{
            "Boolean", kKnown, {{newestAt("<true/>"), kReleases, {}, {kRelease}, kUnreadable}}},
        // A held build is not reported where the settings keep its kind quiet.
        NewsRuleCase{"HeldWithNewsOff", kKnown, {{newestAt("<string>0</string>"), kNothing, {}}}},
        // The nightly build has a rollout of its own.
        NewsRuleCase{"NightlyInPhase",
                     kKnown,
                     {{entryXml("7.14-nightly.2", rolloutXml("<string>88</string>")),
                       kNightlies,
                       {kRelease, kNightly}}}},
        NewsRuleCase{"NightlyHeld",
                     kKnown,
                     {{entryXml("7.14-nightly.2", rolloutXml("<string>87</string>")),
                       kNightlies,
                       {kRelease},
                       {kNightly}}}},
        NewsRuleCase{"NightlyHeldWithNightliesOff",
                     kKnown,
                     {{entryXml("7.14-nightly.2", rolloutXml("<string>87</string>")),
                       kReleases,
                       {kRelease}}}},
        // A held newest build does not hide an older one that is told and not yet known.
        NewsRuleCase{"HeldNewestOlderUnknown",
                     {"7.13.0"},
                     {{newestAt("<string>0</string>"), kReleases, {kOlderRelease}, {kRelease}}}},
        NewsRuleCase{
            "HeldNewestOlderHeldToo",
            {"7.13.0"},
            {{newestAt("<string>0</string>") + entryXml("7.13.1", rolloutXml("<string>x</string>")),
              kReleases,
              {},
              {kRelease}}}},
        // Held builds are not recorded: each widening tells the installs it takes in, once.
        NewsRuleCase{"Widening",
                     kKnown,
                     {{newestAt("<string>10</string>"), kReleases, {}, {kRelease}},
                      {newestAt("<string>50</string>"), kReleases, {}, {kRelease}},
                      {newestAt("<string>70</string>"), kReleases, {kRelease}},
                      {newestAt("<string>100</string>"), kReleases, {}},
                      {newest(""), kReleases, {}}}},
        // The build told of stays the newest for this install: the one below is no news.
        NewsRuleCase{"HaltedAfterTellingOlderUnknown",
                     {"7.13.0"},
                     {{newestAt("<string>70</string>"), kReleases, {kRelease}},
                      {newestAt("<string>0</string>"), kReleases, {}}}},
        // News never goes back: once told of 7.13.2, the 7.13.1 listed behind it is no news,
        // even when 7.13.2 is withdrawn and 7.13.1 widened.
        NewsRuleCase{"WithdrawnAfterTelling",
                     {"7.13.0"},
                     {{newestAt("<string>70</string>") +
                           entryXml("7.13.1", rolloutXml("<string>0</string>")),
                       kReleases,
                       {kRelease}},
                      {entryXml("7.13.1", rolloutXml("<string>100</string>")),
                       kReleases,
                       {},
                       {},
                       HoldReason::NotYetInPhase,
                       "<array><string>7.13.1</string><string>7.13.0</string></array>"}}},
        NewsRuleCase{"HaltedAfterTelling",
                     kKnown,
                     {{newestAt("<string>70</string>"), kReleases, {kRelease}},
                      {newestAt("<string>0</string>"), kReleases, {}}}},
        // The first check says nothing, and records no held build either.
        NewsRuleCase{"FirstCheckHeld",
                     {},
                     {{newestAt("<string>50</string>"), kReleases, {}, {kRelease}},
                      {newestAt("<string>100</string>"), kReleases, {kRelease}}}},
        // A critical build is told regardless of its rollout, but not against the switches.
        NewsRuleCase{
            "CriticalHalted",
            kKnown,
            {{newest(rolloutXml("<string>0</string>") + criticalXml("<string>true</string>")),
              kReleases,
              {kRelease}}}},
        NewsRuleCase{
            "CriticalMalformedRollout",
            kKnown,
            {{newest(rolloutXml("<string>ten</string>") + criticalXml("<string>true</string>")),
              kReleases,
              {kRelease}}}},
        NewsRuleCase{
            "CriticalNewsOff",
            kKnown,
            {{newest(rolloutXml("<string>0</string>") + criticalXml("<string>true</string>")),
              kNothing,
              {}}}},
        NewsRuleCase{
            "CriticalNotTrue",
            kKnown,
            {{newest(rolloutXml("<string>0</string>") + criticalXml("<string>TRUE</string>")),
              kReleases,
              {},
              {kRelease}}}},
        NewsRuleCase{"CriticalBoolean",
                     kKnown,
                     {{newest(rolloutXml("<string>0</string>") + criticalXml("<true/>")),
                       kReleases,
                       {},
                       {kRelease}}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
