// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/rollout.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <span>

#include "notifications/install_id.h"
#include "notifications/told_expiry.h"
#include "support/fixtures.h"
#include "support/minisign_signer.h"
#include "support/notification_fixtures.h"

namespace orvalia {
namespace {

// The bytes 00 01 ... 0f. Its buckets, in percent of the range: 7.13.2 62.86, 7.13.1 0.59,
// 7.13.0 48.74, 7.14-nightly.2 87.36, 7.14-nightly.1 15.16.
constexpr InstallId kCounting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

Catalog catalogOf(const std::string& order, const std::string& entries,
                  std::vector<std::string>* keys = nullptr) {
    const std::string xml = testing::catalogXml(order, entries);
    CatalogReading reading = readCatalog(std::span<const char>(xml.data(), xml.size()));
    EXPECT_EQ(reading.outcome, CatalogReading::Outcome::Loaded) << xml;
    if (keys != nullptr) {
        *keys = reading.order;
    }
    return std::move(reading.catalog).value();
}

// An entry under `key` that holds the raw XML of its other keys.
std::string entry(const std::string& key, const std::string& keys) {
    return "<key>" + key + "</key><dict><key>version</key><string>" + key + "</string>" + keys +
           "</dict>";
}

std::string rollout(const std::string& valueXml) {
    return "<key>rollout</key>" + valueXml;
}

std::string critical(const std::string& valueXml) {
    return "<key>critical</key>" + valueXml;
}

TEST(RolloutTest, OnlyAWholePercentageReads) {
    const std::vector<std::pair<std::string, std::optional<unsigned>>> texts = {
        {"0", 0},
        {"1", 1},
        {"50", 50},
        {"100", 100},
        {"", std::nullopt},
        {"101", std::nullopt},
        {"10%", std::nullopt},
        {"0.1", std::nullopt},
        {"050", std::nullopt},
        {"00", std::nullopt},
        {" 50", std::nullopt},
        {"50 ", std::nullopt},
        {"+5", std::nullopt},
        {"-0", std::nullopt},
        {"1e2", std::nullopt},
        {"1000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"fifty", std::nullopt},
    };
    for (const auto& [text, percent] : texts) {
        EXPECT_EQ(parseRolloutText(text), percent) << '"' << text << '"';
    }
    // The value as the entry holds it: absent reads as everyone, any other type as held.
    struct Case {
        const char* name;
        std::string keys;
        std::optional<unsigned> percent;
        bool given;
    };
    const std::vector<Case> cases = {
        {"absent", "", kFullRollout, false},
        {"a string", rollout("<string>25</string>"), 25, true},
        {"an integer", rollout("<integer>25</integer>"), std::nullopt, true},
        {"a real", rollout("<real>25</real>"), std::nullopt, true},
        {"a boolean", rollout("<true/>"), std::nullopt, true},
        {"a dictionary", rollout("<dict/>"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        const Catalog catalog =
            catalogOf("<array><string>7.13.2</string></array>", entry("7.13.2", c.keys));
        const Rollout read = readRollout(*entryFor(catalog, "7.13.2"));
        EXPECT_EQ(read.percent, c.percent) << c.name;
        EXPECT_EQ(read.given, c.given) << c.name;
    }
}

TEST(RolloutTest, OnlyTheTextTrueIsCritical) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {critical("<string>true</string>"), true},
        {critical("<string>True</string>"), false},
        {critical("<string>yes</string>"), false},
        {critical("<string>1</string>"), false},
        {critical("<string>true </string>"), false},
        {critical("<true/>"), false},
        {critical("<integer>1</integer>"), false},
    };
    for (const auto& [keys, expected] : cases) {
        const Catalog catalog =
            catalogOf("<array><string>7.13.2</string></array>", entry("7.13.2", keys));
        EXPECT_EQ(isCritical(*entryFor(catalog, "7.13.2")), expected) << keys;
    }
}

// The buckets are BLAKE2b-256 keyed with the id, read as a big-endian number: these values come
// from another implementation (Python's hashlib.blake2b(key, digest_size=32, key=id)).
TEST(RolloutTest, TheBucketIsTheKeyedHashsFirst32Bits) {
    EXPECT_EQ(phaseBucket(kCounting, "7.13.2"), 0xa0ed9dd8u);
    EXPECT_EQ(phaseBucket(kCounting, "7.13.1"), 0x01814491u);
    EXPECT_EQ(phaseBucket(InstallId{}, "7.12.5"), 0x094b5a0fu);
    // Its edges: 62.86 % of the range lies between 62 and 63.
    EXPECT_FALSE(inPhase(kCounting, "7.13.2", 62));
    EXPECT_TRUE(inPhase(kCounting, "7.13.2", 63));
    EXPECT_FALSE(inPhase(kCounting, "7.13.1", 0));
    EXPECT_TRUE(inPhase(kCounting, "7.13.1", 1));
    // Without an id only a full rollout takes the install in.
    EXPECT_TRUE(inPhase(std::nullopt, "7.13.2", 100));
    EXPECT_FALSE(inPhase(std::nullopt, "7.13.1", 99));
}

// Over many installs, each rollout takes in its share of them, and the shares of two builds are
// drawn independently: a different tenth goes first each time.
TEST(RolloutTest, BucketsSpreadEvenlyAndIndependently) {
    ASSERT_GE(sodium_init(), 0);
    constexpr std::size_t kInstalls = 100000;
    const std::vector<InstallId> ids = testing::drawnInstallIds(kInstalls, 27);

    for (const unsigned percent : {1u, 10u, 50u, 99u}) {
        std::size_t taken = 0;
        for (const InstallId& id : ids) {
            taken += inPhase(id, "7.13.2", percent) ? 1 : 0;
        }
        const double share = 100.0 * static_cast<double>(taken) / kInstalls;
        EXPECT_NEAR(share, percent, 0.5) << percent << " %";
    }
    std::size_t first = 0;
    std::size_t both = 0;
    for (const InstallId& id : ids) {
        const bool a = inPhase(id, "7.13.2", 10);
        first += a ? 1 : 0;
        both += a && inPhase(id, "7.13.3", 10) ? 1 : 0;
    }
    EXPECT_NEAR(100.0 * static_cast<double>(both) / kInstalls, 1.0, 0.2)
        << "two builds' 10 % sets overlap as independent draws do";
    EXPECT_GT(first, 0u);
    // A rollout is stable: the same install gives the same answer every time.
    EXPECT_EQ(inPhase(ids[0], "7.13.2", 50), inPhase(ids[0], "7.13.2", 50));
}

// The news rule through whole checks: each step is a check of a catalog with "order"
// 7.13.2, 7.13.1, 7.14-nightly.2, 7.14-nightly.1 for the install kCounting, whose news is
// then shown. `held` are the newest builds that their rollout holds back from this install.
struct Step {
    std::string entries;  // the entries' XML
    NotificationSettings settings;
    std::vector<NewBuild> news;
    std::vector<NewBuild> held = {};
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
        const Catalog catalog = catalogOf(
            "<array><string>7.13.2</string><string>7.13.1</string>"
            "<string>7.14-nightly.2</string><string>7.14-nightly.1</string></array>",
            step.entries, &order);
        const CheckOutcome outcome =
            takePhasedNews(known, anythingKnown, catalog, order, kCounting, step.settings);
        EXPECT_EQ(outcome.announced, step.news) << "step " << i + 1;
        std::vector<NewBuild> held;
        for (const HeldBack& hold : outcome.heldBack) {
            if (hold.reason == HoldReason::NotYetInPhase) {
                held.push_back(hold.build);
                EXPECT_FALSE(known.knows(hold.build.kind, hold.build.key))
                    << "step " << i + 1 << ": a held build was recorded";
            }
        }
        EXPECT_EQ(held, step.held) << "step " << i + 1;
        for (const NewBuild& build : outcome.announced) {
            known.learn(build.kind, build.key);
        }
        anythingKnown = true;
    }
}

constexpr NotificationSettings kReleases{};
constexpr NotificationSettings kNightlies{.newBuilds = true, .nightlyBuilds = true};
constexpr NotificationSettings kNothing{.newBuilds = false, .nightlyBuilds = true};
const NewBuild kRelease{BuildKind::Release, "7.13.2"};
const NewBuild kOlderRelease{BuildKind::Release, "7.13.1"};
const NewBuild kNightly{BuildKind::Nightly, "7.14-nightly.2"};
const std::vector<std::string> kKnown = {"7.13.1", "n:7.14-nightly.1"};

std::string newest(const std::string& keys) {
    return entry("7.13.2", keys);
}

// A catalog whose newest release has this "rollout" value.
std::string newestAt(const std::string& valueXml) {
    return newest(rollout(valueXml));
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
        NewsRuleCase{
            "PercentSign", kKnown, {{newestAt("<string>10%</string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{
            "Fraction", kKnown, {{newestAt("<string>0.9</string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{"Empty", kKnown, {{newestAt("<string></string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{"OverAHundred",
                     kKnown,
                     {{newestAt("<string>101</string>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{
            "Integer", kKnown, {{newestAt("<integer>100</integer>"), kReleases, {}, {kRelease}}}},
        NewsRuleCase{"Boolean", kKnown, {{newestAt("<true/>"), kReleases, {}, {kRelease}}}},
        // A held build is not reported where the settings keep its kind quiet.
        NewsRuleCase{"HeldWithNewsOff", kKnown, {{newestAt("<string>0</string>"), kNothing, {}}}},
        // The nightly build has a rollout of its own.
        NewsRuleCase{"NightlyInPhase",
                     kKnown,
                     {{entry("7.14-nightly.2", rollout("<string>88</string>")),
                       kNightlies,
                       {kRelease, kNightly}}}},
        NewsRuleCase{"NightlyHeld",
                     kKnown,
                     {{entry("7.14-nightly.2", rollout("<string>87</string>")),
                       kNightlies,
                       {kRelease},
                       {kNightly}}}},
        NewsRuleCase{
            "NightlyHeldWithNightliesOff",
            kKnown,
            {{entry("7.14-nightly.2", rollout("<string>87</string>")), kReleases, {kRelease}}}},
        // A held newest build does not hide an older one that is told and not yet known.
        NewsRuleCase{"HeldNewestOlderUnknown",
                     {"7.13.0"},
                     {{newestAt("<string>0</string>"), kReleases, {kOlderRelease}, {kRelease}}}},
        NewsRuleCase{
            "HeldNewestOlderHeldToo",
            {"7.13.0"},
            {{newestAt("<string>0</string>") + entry("7.13.1", rollout("<string>x</string>")),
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
        NewsRuleCase{"CriticalHalted",
                     kKnown,
                     {{newest(rollout("<string>0</string>") + critical("<string>true</string>")),
                       kReleases,
                       {kRelease}}}},
        NewsRuleCase{"CriticalMalformedRollout",
                     kKnown,
                     {{newest(rollout("<string>ten</string>") + critical("<string>true</string>")),
                       kReleases,
                       {kRelease}}}},
        NewsRuleCase{"CriticalNewsOff",
                     kKnown,
                     {{newest(rollout("<string>0</string>") + critical("<string>true</string>")),
                       kNothing,
                       {}}}},
        NewsRuleCase{"CriticalNotTrue",
                     kKnown,
                     {{newest(rollout("<string>0</string>") + critical("<string>TRUE</string>")),
                       kReleases,
                       {},
                       {kRelease}}}},
        NewsRuleCase{"CriticalBoolean",
                     kKnown,
                     {{newest(rollout("<string>0</string>") + critical("<true/>")),
                       kReleases,
                       {},
                       {kRelease}}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(InstallIdTest, IsDrawnOnceAndKeptForThisUserAlone) {
    const std::string dir = testing::makeTemporaryFolder();
    const InstallIdFile file(dir + "/orvalia-helper");
    std::string error;
    const std::optional<InstallId> first = file.readOrDraw(&error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(file.readOrDraw(&error), first) << "drawn once";
    EXPECT_EQ(InstallIdFile(dir + "/orvalia-helper").readOrDraw(&error), first);
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::readFile(file.path()), InstallIdFile::encode(*first));
    EXPECT_EQ(InstallIdFile::decode(InstallIdFile::encode(kCounting)), kCounting);
    EXPECT_EQ(InstallIdFile::encode(kCounting), "000102030405060708090a0b0c0d0e0f\n");

    // A damaged file is drawn anew; what does not read back is never an id.
    for (const std::string& damaged :
         {std::string(""), std::string("000102030405060708090a0b0c0d0e0f"),
          std::string("000102030405060708090A0B0C0D0E0F\n"),
          std::string("000102030405060708090a0b0c0d0e\n"),
          std::string("000102030405060708090a0b0c0d0e0f\n\n"),
          std::string("zz0102030405060708090a0b0c0d0e0f\n"), std::string(4096, '0')}) {
        EXPECT_EQ(InstallIdFile::decode(damaged), std::nullopt) << damaged;
        testing::writeFile(file.path(), damaged);
        const std::optional<InstallId> again = file.readOrDraw(&error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(InstallIdFile::decode(testing::readFile(file.path())), again);
    }
    // Two draws are not the same id.
    EXPECT_NE(InstallIdFile::draw(), InstallIdFile::draw());

    // No state folder, or a folder in the file's place: no id, and why.
    EXPECT_FALSE(InstallIdFile("").readOrDraw(&error));
    EXPECT_NE(error.find("no state folder"), std::string::npos) << error;
    std::filesystem::create_directories(dir + "/blocked/install-id");
    error.clear();
    EXPECT_FALSE(InstallIdFile(dir + "/blocked").readOrDraw(&error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

// Each expired catalog is told of once: a later expiry is another catalog.
TEST(ToldExpiryTest, RemembersTheLastExpiryToldOf) {
    const std::string dir = testing::makeTemporaryFolder();
    const ToldExpiryFile file(dir + "/orvalia-helper");
    EXPECT_FALSE(file.told(90000)) << "nothing told yet";
    ASSERT_EQ(file.record(90000), std::nullopt);
    EXPECT_TRUE(file.told(90000));
    EXPECT_FALSE(file.told(180000));
    ASSERT_EQ(file.record(180000), std::nullopt);
    EXPECT_FALSE(file.told(90000));
    EXPECT_EQ(testing::readFile(file.path()), "180000\n");
    for (const std::string& damaged :
         {std::string(""), std::string("180000"), std::string("0180000\n"),
          std::string("180000 \n"), std::string("-5\n"), std::string("253402300800\n"),
          std::string(64, '1') + "\n"}) {
        EXPECT_EQ(ToldExpiryFile::decode(damaged), std::nullopt) << damaged;
        testing::writeFile(file.path(), damaged);
        EXPECT_FALSE(file.told(180000)) << damaged;
    }
    EXPECT_EQ(ToldExpiryFile::decode("0\n"), 0u);
    EXPECT_FALSE(ToldExpiryFile("").told(1));
    EXPECT_NE(ToldExpiryFile("").record(1), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalia
