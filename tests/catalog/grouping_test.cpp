// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalog/grouping.h"

namespace orvalia {
namespace {

using Keys = std::vector<std::string>;

// name becomes the suffix of the instantiated test's name through the lambda given to
// INSTANTIATE_TEST_SUITE_P.
struct GroupingCase {
    const char* name;
    Keys keys;
    Keys groups;
};

class ReleaseGroups : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(ReleaseGroups, AreUniqueAndDescending) {
    // The expected groups are compared as a whole vector, so both uniqueness and order are
    // checked.
    EXPECT_EQ(releaseGroupNames(GetParam().keys), GetParam().groups);
}

// Worked cases. In Mixed, each key's group is its first two dot parts, and "2.0.0-nightly" yields
// none. The rest sort as text in descending order: "1.2" comes before "1.10" because '2' > '1'. In
// EmptyParts, "beta" has no dot, ".5" stays ".5" and "1..2" gives "1.". "1." leads because '1'
// sorts above '.'. In OnlyDots, all three keys give ".". The lowercase nightly suffix drops a key;
// "-Nightly" does not.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReleaseGroups,
    ::testing::Values(
        GroupingCase{"Mixed",
                     {"1.2.1", "1.2.0", "1.10.0", "1.9.4", "2.0.0-nightly", "2.0"},
                     {"2.0", "1.9", "1.2", "1.10"}},
        GroupingCase{"ComparedAsTextNotNumbers", {"9.0.1", "10.0.0"}, {"9.0", "10.0"}},
        GroupingCase{"FurtherPartsIgnored", {"1.2.3.4", "1.2"}, {"1.2"}},
        GroupingCase{"EmptyParts", {"beta", ".5", "1..2"}, {"1.", ".5"}},
        GroupingCase{"NightlyIsCaseSensitive", {"1.3-Nightly", "1.3-nightly"}, {"1.3-Nightly"}},
        GroupingCase{"OnlyDots", {".", "..", "..."}, {"."}},
        GroupingCase{"NothingGroupable", {"5", "beta", "2.0-nightly"}, {}},
        GroupingCase{"Empty", {}, {}},
        GroupingCase{"OneLine", {"3.1.2", "3.1.1", "3.1.0", "3.1"}, {"3.1"}},
        // Code point order: "é" (U+00E9) sorts after every ASCII character.
        GroupingCase{"NonAscii", {"1.\xc3\xa9", "1.z"}, {"1.\xc3\xa9", "1.z"}}),
    [](const auto& param) { return std::string(param.param.name); });

// A fixed seed of 7 gives the same twenty shuffles on every run; each must produce the groups of
// the unshuffled keys.
TEST(ReleaseGroups, DoNotDependOnKeyOrder) {
    Keys keys = {"1.2.1", "1.2.0", "1.10.0", "1.9.4", "2.0.0-nightly", "2.0", "0.1.1", "3.2"};
    const Keys expected = releaseGroupNames(keys);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(keys.begin(), keys.end(), random);
        EXPECT_EQ(releaseGroupNames(keys), expected);
    }
}

TEST(ReleaseGroups, CanonicallyEqualNamesAreOneGroup) {
    const std::string composed = "1.\xc3\xa9";     // "1.é" as one code point
    const std::string decomposed = "1.e\xcc\x81";  // "1.é" as e + combining acute
    // The first name met is the one kept.
    EXPECT_EQ(releaseGroupNames({decomposed + ".0", composed + ".1"}), Keys{decomposed});
    // Membership matches across the two forms in both directions.
    EXPECT_TRUE(isReleaseMember(composed + ".1", decomposed));
    EXPECT_TRUE(isReleaseMember(decomposed + ".0", composed));
}

// Bytes that are not valid UTF-8 are still grouped, and matched, as bytes.
TEST(ReleaseGroups, InvalidUtf8StillGroupsByBytes) {
    const std::string broken = "1.\xff\xfe";
    EXPECT_EQ(releaseGroupNames({broken + ".0", broken + ".1"}), Keys{broken});
    EXPECT_TRUE(isReleaseMember(broken + ".0", broken));
}

struct MembershipCase {
    std::string key;
    std::string group;
    bool member;
};

// "2.10.0" is not in "2.1" because its second part is "10". A nightly key such as
// "2.1.0-nightly-3" is outside its group. "5" has no dot and is in no group, not even "5". "1..2"
// belongs to "1.".
TEST(ReleaseMembership, FollowsTheGroupNameRule) {
    for (const MembershipCase& c : {
             MembershipCase{"2.1.1", "2.1", true},
             MembershipCase{"2.1.0", "2.1", true},
             MembershipCase{"2.0.5", "2.1", false},
             MembershipCase{"2.1.0-nightly-3", "2.1", false},
             MembershipCase{"2.1", "2.1", true},
             MembershipCase{"2.10.0", "2.1", false},
             MembershipCase{"5", "5", false},
             MembershipCase{"1.3-Nightly", "1.3-Nightly", true},
             MembershipCase{"1..2", "1.", true},
         }) {
        EXPECT_EQ(isReleaseMember(c.key, c.group), c.member) << c.key << " in " << c.group;
    }
}

// Each key lies in exactly one of the groups built from the same keys, or in none when groupName
// gives it no group.
TEST(ReleaseMembership, EveryGroupableKeyFallsIntoExactlyOneGroup) {
    const Keys keys = {"2.1.1", "2.1.0", "2.0.5", "2.1.0-nightly-3", "5", "1.3-Nightly", "1..2"};
    const Keys groups = releaseGroupNames(keys);
    for (const std::string& key : keys) {
        const auto count = std::count_if(groups.begin(), groups.end(), [&](const std::string& g) {
            return isReleaseMember(key, g);
        });
        EXPECT_EQ(count, groupName(key) ? 1 : 0) << key;
    }
}

}  // namespace
}  // namespace orvalia
