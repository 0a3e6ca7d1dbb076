// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "rollout/rollout.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <span>

#include "support/fixtures.h"
#include "support/rollout_fixtures.h"

namespace orvalia {
namespace {

using testing::catalogOf;
using testing::criticalXml;
using testing::entryXml;
using testing::kCountingInstallId;
using testing::rolloutXml;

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
        {"a string", rolloutXml("<string>25</string>"), 25, true},
        {"an integer", rolloutXml("<integer>25</integer>"), std::nullopt, true},
        {"a real", rolloutXml("<real>25</real>"), std::nullopt, true},
        {"a boolean", rolloutXml("<true/>"), std::nullopt, true},
        {"a dictionary", rolloutXml("<dict/>"), std::nullopt, true},
    };
    for (const Case& c : cases) {
        const Catalog catalog =
            catalogOf("<array><string>7.13.2</string></array>", entryXml("7.13.2", c.keys));
        const Rollout read = readRollout(*entryFor(catalog, "7.13.2"));
        EXPECT_EQ(read.percent, c.percent) << c.name;
        EXPECT_EQ(read.given, c.given) << c.name;
    }
}

TEST(RolloutTest, OnlyTheTextTrueIsCritical) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {criticalXml("<string>true</string>"), true},
        {criticalXml("<string>True</string>"), false},
        {criticalXml("<string>yes</string>"), false},
        {criticalXml("<string>1</string>"), false},
        {criticalXml("<string>true </string>"), false},
        {criticalXml("<true/>"), false},
        {criticalXml("<integer>1</integer>"), false},
    };
    for (const auto& [keys, expected] : cases) {
        const Catalog catalog =
            catalogOf("<array><string>7.13.2</string></array>", entryXml("7.13.2", keys));
        EXPECT_EQ(isCritical(*entryFor(catalog, "7.13.2")), expected) << keys;
    }
}

// A "rollout" or "critical" given twice holds the build for every install, in either form, since
// each form's reader would take another of the two; any other key reads as before.
TEST(RolloutTest, AKeyGivenTwiceHoldsTheBuild) {
    const auto catalog = [](const std::string& keys) {
        return testing::catalogXml("<array><string>7.1.0</string></array>",
                                   entryXml("7.1.0", keys));
    };
    const std::string halted = rolloutXml("<string>0</string>");
    const std::string everyone = rolloutXml("<string>100</string>");
    const std::string critical = criticalXml("<string>true</string>");
    const struct {
        const char* name;
        std::string body;
        bool held;
        bool critical;
    } table[] = {
        {"halted, then released", catalog(halted + everyone), true, false},
        {"released, then halted", catalog(everyone + halted), true, false},
        {"critical twice", catalog(critical + critical), true, false},
        {"given twice, and critical", catalog(halted + everyone + critical), true, false},
        {"once each", catalog(everyone + critical), false, true},
        {"another key twice",
         catalog(everyone + "<key>link</key><string>a</string>" +
                 "<key>link</key><string>b</string>"),
         false, false},
        {"binary: halted, then released",
         testing::toBinaryPlistRenaming(catalog(halted + "<key>rollouT</key><string>100</string>"),
                                        "rollouT", "rollout"),
         true, false},
        {"binary: released, then halted",
         testing::toBinaryPlistRenaming(catalog(everyone + "<key>rollouT</key><string>0</string>"),
                                        "rollouT", "rollout"),
         true, false},
        {"binary: critical twice",
         testing::toBinaryPlistRenaming(
             catalog(critical + "<key>criticaL</key><string>true</string>"), "criticaL",
             "critical"),
         true, false},
    };
    const InstallId id{};
    for (const auto& row : table) {
        const CatalogReading reading = readCatalog(std::span<const char>(row.body));
        ASSERT_EQ(reading.outcome, CatalogReading::Outcome::Loaded) << row.name;
        const auto entry = entryFor(*reading.catalog, "7.1.0");
        ASSERT_TRUE(entry) << row.name;
        EXPECT_EQ(!readRollout(*entry).percent, row.held) << row.name;
        EXPECT_EQ(isCritical(*entry), row.critical) << row.name;
        EXPECT_EQ(toldNow(*reading.catalog, "7.1.0", id), !row.held) << row.name;
    }
}

// The buckets are BLAKE2b-256 keyed with the id, read as a big-endian number: these values come
// from another implementation (Python's hashlib.blake2b(key, digest_size=32, key=id)).
TEST(RolloutTest, TheBucketIsTheKeyedHashsFirst32Bits) {
    EXPECT_EQ(phaseBucket(kCountingInstallId, "7.13.2"), 0xa0ed9dd8u);
    EXPECT_EQ(phaseBucket(kCountingInstallId, "7.13.1"), 0x01814491u);
    EXPECT_EQ(phaseBucket(InstallId{}, "7.12.5"), 0x094b5a0fu);
    // Its edges: 62.86 % of the range lies between 62 and 63.
    EXPECT_FALSE(inPhase(kCountingInstallId, "7.13.2", 62));
    EXPECT_TRUE(inPhase(kCountingInstallId, "7.13.2", 63));
    EXPECT_FALSE(inPhase(kCountingInstallId, "7.13.1", 0));
    EXPECT_TRUE(inPhase(kCountingInstallId, "7.13.1", 1));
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
    // A rollout is stable: the first drawn install's bucket for 7.13.2 is 70.96 % of the range
    // (Python's hashlib.blake2b gives the same), so 71 % takes it in and 70 % does not, every time.
    EXPECT_EQ(phaseBucket(ids[0], "7.13.2"), 0xb5a7a500u);
    EXPECT_FALSE(inPhase(ids[0], "7.13.2", 70));
    EXPECT_TRUE(inPhase(ids[0], "7.13.2", 71));
}

// The share of installs told of a build, which the checker's forecast asks too: a critical build
// and a key without an entry reach everyone, a "rollout" its share, one that cannot be read none.
TEST(RolloutTest, TheShareToldFollowsRolloutAndCritical) {
    const std::vector<std::pair<std::string, unsigned>> cases = {
        {"", 100},
        {rolloutXml("<string>25</string>"), 25},
        {rolloutXml("<string>0</string>"), 0},
        {rolloutXml("<string>10%</string>"), 0},
        {rolloutXml("<integer>25</integer>"), 0},
        {rolloutXml("<string>0</string>") + criticalXml("<string>true</string>"), 100},
        {rolloutXml("<string>x</string>") + criticalXml("<string>true</string>"), 100},
        {rolloutXml("<string>25</string>") + criticalXml("<string>TRUE</string>"), 25},
    };
    for (const auto& [keys, percent] : cases) {
        const Catalog catalog =
            catalogOf("<array><string>7.13.2</string></array>", entryXml("7.13.2", keys));
        EXPECT_EQ(toldPercent(catalog, "7.13.2"), percent) << keys;
    }
    EXPECT_EQ(toldPercent(catalogOf("<array><string>7.13.2</string></array>", ""), "7.13.2"),
              kFullRollout)
        << "no entry";
}

}  // namespace
}  // namespace orvalia
