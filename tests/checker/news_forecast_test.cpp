// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/news_forecast.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <span>

#include "check/news_rule.h"
#include "support/check_fixtures.h"
#include "support/fixtures.h"

namespace orvalia::checker {
namespace {

// A catalog from its builds in order, each with the raw XML of its keys ("" for none).
NewsCatalog catalogOf(const std::vector<std::pair<std::string, std::string>>& builds) {
    // Unlike the command test's catalogs, the entries get no version key here, only the raw keys
    // given.
    std::string order = "<array>";
    std::string entries;
    for (const auto& [key, keys] : builds) {
        order += "<string>" + key + "</string>";
        entries += "<key>" + key + "</key><dict>" + keys + "</dict>";
    }
    const std::string xml = testing::catalogXml(order + "</array>", entries);
    // The XML is parsed in memory over a span of its characters, without writing a file; the test
    // flags it if the reading does not load.
    CatalogReading reading = readCatalog(std::span<const char>(xml.data(), xml.size()));
    EXPECT_EQ(reading.outcome, CatalogReading::Outcome::Loaded) << xml;
    // The parsed catalog and its order list are both moved out of the reading into the NewsCatalog
    // that forecastNews and takePhasedNews take.
    return {.catalog = std::move(reading.catalog).value(), .order = std::move(reading.order)};
}

std::string rollout(const std::string& percent) {
    return "<key>rollout</key><string>" + percent + "</string>";
}

const std::string kCritical = "<key>critical</key><string>true</string>";

// One expected entry of forecast.news: share is the fraction from 0 to 1 told at the next check,
// before the fraction the older catalog had already told.
struct Told {
    std::string key;
    double share;       // at the next check
    double before = 0;  // told by the older catalog
};

// Builds are listed newest first with their raw keys; news is expected in the forecast's own
// order, and held as the keys of held builds in order.
struct ForecastCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> older;
    std::vector<std::pair<std::string, std::string>> newer;
    std::vector<Told> news;
    std::vector<std::string> held;
};

// Built once on the first call and shared by both tests, so the forecast and the simulated rule
// always see the same cases.
const std::vector<ForecastCase>& forecastCases() {
    // Worked example, widened past a build above it: 7.13.3 stays at half, so only the other half
    // can take 7.13.2; half of that half knew it from the older catalog, 0.25 before, and the
    // other quarter learns of it now, 0.25. In two new builds at half each, 7.13.2 reaches 0.5 and
    // 7.13.1 half of the rest, 0.25.
    static const std::vector<ForecastCase> cases = {
        {"same catalog", {{"7.13.1", ""}}, {{"7.13.1", ""}}, {}, {}},
        {"new release", {{"7.13.1", ""}}, {{"7.13.2", ""}, {"7.13.1", ""}}, {{"7.13.2", 1}}, {}},
        {"new release in phase for a tenth",
         {{"7.13.1", ""}},
         {{"7.13.2", rollout("10")}, {"7.13.1", ""}},
         {{"7.13.2", 0.1}},
         {}},
        {"widened from a tenth to half",
         {{"7.13.2", rollout("10")}, {"7.13.1", ""}},
         {{"7.13.2", rollout("50")}, {"7.13.1", ""}},
         {{"7.13.2", 0.4, 0.1}},
         {}},
        {"critical after a tenth",
         {{"7.13.2", rollout("10")}, {"7.13.1", ""}},
         {{"7.13.2", rollout("10") + kCritical}, {"7.13.1", ""}},
         {{"7.13.2", 0.9, 0.1}},
         {}},
        {"widened past a build above it",
         {{"7.13.3", rollout("50")}, {"7.13.2", rollout("50")}, {"7.13.1", ""}},
         {{"7.13.3", rollout("50")}, {"7.13.2", rollout("100")}, {"7.13.1", ""}},
         {{"7.13.2", 0.25, 0.25}},
         {}},
        // Which of two it would take depends on the form: neither, for every install.
        {"rollout given twice",
         {{"7.13.1", ""}},
         {{"7.13.2", rollout("0") + rollout("100")}, {"7.13.1", ""}},
         {},
         {"7.13.2"}},
        {"narrowed", {{"7.13.2", rollout("50")}}, {{"7.13.2", rollout("10")}}, {}, {}},
        {"halted",
         {{"7.13.2", rollout("10")}, {"7.13.1", ""}},
         {{"7.13.2", rollout("0")}, {"7.13.1", ""}},
         {},
         {"7.13.2"}},
        {"unreadable rollout",
         {{"7.13.1", ""}},
         {{"7.13.2", rollout("10%")}, {"7.13.1", ""}},
         {},
         {"7.13.2"}},
        {"critical despite its rollout",
         {{"7.13.1", ""}},
         {{"7.13.2", rollout("0") + kCritical}, {"7.13.1", ""}},
         {{"7.13.2", 1}},
         {}},
        {"held newest over an older build that is new",
         {{"7.13.0", ""}},
         {{"7.13.2", rollout("0")}, {"7.13.1", ""}, {"7.13.0", ""}},
         {{"7.13.1", 1}},
         {"7.13.2"}},
        // Where both new builds are held the older known one comes first: no news there.
        {"two new builds at half each",
         {{"7.13.0", ""}},
         {{"7.13.2", rollout("50")}, {"7.13.1", rollout("50")}, {"7.13.0", ""}},
         {{"7.13.2", 0.5}, {"7.13.1", 0.25}},
         {}},
        {"a nightly build beside a release",
         {{"7.13.1", ""}, {"7.14-nightly.1", ""}},
         {{"7.13.1", ""}, {"7.14-nightly.2", rollout("20")}, {"7.14-nightly.1", ""}},
         {{"7.14-nightly.2", 0.2}},
         {}},
    };
    // Other cases give no news and hold nothing: narrowing from 50 to 10 and an unchanged catalog.
    // A rollout of 0, an unreadable 10% or a key given twice hold the build, unless it is
    // critical, which gives a share of 1 despite a 0 rollout.
    return cases;
}

// Checks forecastNews against the hand-worked table: news in order with share and toldBefore
// within 1e-9, then the held keys in order.
TEST(NewsForecastTest, SharesFollowFromTheRollouts) {
    for (const ForecastCase& c : forecastCases()) {
        const NewsForecast forecast = forecastNews(catalogOf(c.older), catalogOf(c.newer));
        // ASSERT, so a case with the wrong count of news stops before the loop indexes the shorter
        // list.
        ASSERT_EQ(forecast.news.size(), c.news.size()) << c.name;
        for (std::size_t i = 0; i < c.news.size(); ++i) {
            EXPECT_EQ(forecast.news[i].key, c.news[i].key) << c.name;
            EXPECT_NEAR(forecast.news[i].share, c.news[i].share, 1e-9) << c.name;
            EXPECT_NEAR(forecast.news[i].toldBefore, c.news[i].before, 1e-9) << c.name;
        }
        // Held builds are compared by their keys only.
        std::vector<std::string> held;
        for (const ForecastBuild& build : forecast.held) {
            held.push_back(build.key);
        }
        EXPECT_EQ(held, c.held) << c.name;
    }
}

// The shares are what the background check's own rule gives over many installs, each of which
// checked the older catalog first.
TEST(NewsForecastTest, AgreesWithTheBackgroundChecksRule) {
    // libsodium must be initialised before install ids are drawn and the rule is run; a negative
    // result means it could not be.
    ASSERT_GE(sodium_init(), 0);
    // 40000 installs keep the sampled shares close enough to compare within 0.01.
    constexpr std::size_t kInstalls = 40000;
    const std::vector<InstallId> ids = testing::drawnInstallIds(kInstalls, 13);
    // Both new and nightly builds are turned on, so no setting keeps a build from being told and
    // the nightly case counts too.
    constexpr NotificationSettings kAll{.newBuilds = true, .nightlyBuilds = true};
    for (const ForecastCase& c : forecastCases()) {
        const NewsCatalog older = catalogOf(c.older);
        const NewsCatalog newer = catalogOf(c.newer);
        const NewsForecast forecast = forecastNews(older, newer);
        std::map<std::string, std::size_t> told;
        std::map<std::string, std::size_t> toldBefore;
        // Each install starts with nothing known, takes the older catalog, then the newer;
        // KnownBuilds carries what the first pass told it into the second, which is what makes
        // toldBefore matter.
        for (const InstallId& id : ids) {
            KnownBuilds known;
            takePhasedNews(known, false, older.catalog, older.order, id, kAll);
            for (const ForecastBuild& build : forecast.news) {
                // Counted after the older pass only: installs that already know a build the
                // forecast calls news.
                toldBefore[build.key] += known.knows(build.kind, build.key) ? 1 : 0;
            }
            for (const NewBuild& build :
                 takePhasedNews(known, true, newer.catalog, newer.order, id, kAll).announced) {
                ++told[build.key];
            }
        }
        // The forecast shares are keyed by build so each announced build can be looked up; each
        // toldBefore fraction is compared within 0.01.
        std::map<std::string, double> forecastShares;
        for (const ForecastBuild& build : forecast.news) {
            forecastShares[build.key] = build.share;
            EXPECT_NEAR(static_cast<double>(toldBefore[build.key]) / kInstalls, build.toldBefore,
                        0.01)
                << c.name << ": told before of " << build.key;
        }
        // Every build the rule announced must match the forecast; a key the forecast left out
        // reads as 0 through operator[], so it fails unless it reached under 1 % of installs.
        for (const auto& [key, count] : told) {
            EXPECT_NEAR(static_cast<double>(count) / kInstalls, forecastShares[key], 0.01)
                << c.name << ": " << key;
        }
        // The other way round: every build the forecast calls news must reach at least one sampled
        // install.
        for (const auto& [key, share] : forecastShares) {
            EXPECT_TRUE(told.contains(key)) << c.name << ": " << key << " reaches nobody";
        }
    }
}

}  // namespace
}  // namespace orvalia::checker
