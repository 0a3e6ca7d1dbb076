// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/picker_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/grouping.h"

namespace orvalia {
namespace {

using Texts = std::vector<std::string>;

Texts labels(const PickerRows& rows) {
    Texts result;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        result.push_back(rows.label(row));
    }
    return result;
}

// The row of the first row labelled `label`; fails the test when there is none.
std::size_t rowOf(const PickerRows& rows, const std::string& label) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows.label(row) == label) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << label;
    return rows.size();
}

Texts keysOf(const Texts& keys, const std::vector<std::size_t>& members) {
    Texts result;
    for (std::size_t member : members) {
        result.push_back(keys[member]);
    }
    return result;
}

TEST(FileBuilds, FilesEachKeyUnderTheGroupItFormsAndNightliesApart) {
    const Texts keys = {"2.1.1", "2.1.0", "2.0.5", "2.1.0-nightly-3", "5", "1.3-Nightly", "3.0.0"};
    // "3.0" is not among the names yet: the keys arrived before the groups were rebuilt.
    const PickerSections sections = fileBuilds(keys, {"2.1", "2.0", "1.3-Nightly"});
    ASSERT_EQ(sections.releases.size(), 3u);
    EXPECT_EQ(keysOf(keys, sections.releases[0].members), (Texts{"2.1.1", "2.1.0"}));
    EXPECT_EQ(keysOf(keys, sections.releases[1].members), (Texts{"2.0.5"}));
    EXPECT_EQ(keysOf(keys, sections.releases[2].members), (Texts{"1.3-Nightly"}));
    EXPECT_EQ(keysOf(keys, sections.nightly.members), (Texts{"2.1.0-nightly-3"}));
    EXPECT_EQ(keysOf(keys, sections.listedNowhere), (Texts{"5", "3.0.0"}));
}

TEST(FileBuilds, KeysAndNamesThatAreCanonicallyEqualMeetAndDuplicatesStandTwice) {
    // "é" precomposed in the group, decomposed in the key.
    const Texts keys = {"1.e\xcc\x81.0", "1.0.1", "1.0.0", "1.0.1"};
    const PickerSections sections = fileBuilds(keys, {"1.\xc3\xa9", "1.0"});
    EXPECT_EQ(keysOf(keys, sections.releases[0].members), (Texts{"1.e\xcc\x81.0"}));
    EXPECT_EQ(keysOf(keys, sections.releases[1].members), (Texts{"1.0.1", "1.0.0", "1.0.1"}));
}

TEST(PickerLabels, AreTheProductWordWithTheKeyOrGroup) {
    EXPECT_EQ(buildLabel("2.1.0"), "Orvalia 2.1.0");
    EXPECT_EQ(releaseGroupLabel("2.1"), "Orvalia 2.1.x");
    EXPECT_EQ(releaseGroupLabel("1."), "Orvalia 1..x");
}

TEST(PickerRows, ListsTheSectionsWithGroupsClosedAndAboutLast) {
    PickerRows rows;
    EXPECT_EQ(labels(rows), (Texts{"Releases", "Nightly Builds", "nightly", "About", "Device",
                                   "Credits", "Notifications"}));

    const Texts keys = {"2.1.1", "2.1.0", "2.0.5", "2.1.0-nightly-3", "5", "1.3-Nightly"};
    EXPECT_TRUE(rows.setContent(keys, releaseGroupNames(keys)));
    EXPECT_FALSE(rows.setContent(keys, releaseGroupNames(keys)));
    EXPECT_EQ(labels(rows),
              (Texts{"Releases", "Orvalia 2.1.x", "Orvalia 2.0.x", "Orvalia 1.3-Nightly.x",
                     "Nightly Builds", "nightly", "About", "Device", "Credits", "Notifications"}));
    EXPECT_EQ(rows.kind(0), PickerRowKind::SectionHeader);
    EXPECT_EQ(rows.key(1), "2.1");
    EXPECT_EQ(rows.key(7), "device");
    EXPECT_EQ(rows.key(8), "credits");
    EXPECT_EQ(rows.key(9), "notifications");
    EXPECT_TRUE(rows.lastInCard(9));
}

TEST(PickerRows, ActivatingARowTogglesAGroupChoosesABuildOrOpensALink) {
    PickerRows rows;
    rows.setContent({"2.1.1", "2.0.5", "2.1.0", "2.2.0-nightly"}, {"2.1", "2.0"});
    const std::size_t group = rowOf(rows, "Orvalia 2.1.x");
    EXPECT_EQ(rows.activation(group).what, PickerActivation::What::ToggleGroup);
    EXPECT_EQ(rows.memberCount(group), 2u);
    rows.toggleGroup(group);
    EXPECT_TRUE(rows.expanded(group));
    EXPECT_EQ(labels(rows)[group + 1], "Orvalia 2.1.1");
    EXPECT_EQ(labels(rows)[group + 2], "Orvalia 2.1.0");
    EXPECT_EQ(labels(rows)[group + 3], "Orvalia 2.0.x");

    const PickerActivation build = rows.activation(group + 2);
    EXPECT_EQ(build.what, PickerActivation::What::ChooseBuild);
    EXPECT_EQ(build.target, "2.1.0");
    for (const auto& [label, destination] : {std::pair{"Device", "device"},
                                             {"Credits", "credits"},
                                             {"Notifications", "notifications"}}) {
        const PickerActivation link = rows.activation(rowOf(rows, label));
        EXPECT_EQ(link.what, PickerActivation::What::OpenLink) << label;
        EXPECT_EQ(link.target, destination) << label;
    }
    EXPECT_EQ(rows.activation(0).what, PickerActivation::What::Nothing);
    EXPECT_EQ(rows.activation(rows.size()).what, PickerActivation::What::Nothing);

    // Rows of a section share one card: its first and last rows round its corners.
    EXPECT_TRUE(rows.firstInCard(group));
    EXPECT_FALSE(rows.lastInCard(group + 2));
    EXPECT_TRUE(rows.lastInCard(group + 3));

    rows.toggleGroup(group);
    EXPECT_FALSE(rows.expanded(group));
    EXPECT_EQ(labels(rows)[group + 1], "Orvalia 2.0.x");
    const std::size_t before = rows.size();
    rows.toggleGroup(0);  // a header does not open
    EXPECT_EQ(rows.size(), before);
}

TEST(PickerRows, GroupsKeepTheirOpenStateThroughARegroupButNotThroughClosingAll) {
    PickerRows rows;
    rows.setContent({"2.1.1", "2.0.5"}, {"2.1", "2.0"});
    rows.toggleGroup(rowOf(rows, "Orvalia 2.0.x"));
    rows.toggleGroup(rowOf(rows, "nightly"));
    rows.setContent({"2.2.0", "2.1.1", "2.0.5", "2.0.4", "nightly"}, {"2.2", "2.1", "2.0"});
    EXPECT_TRUE(rows.expanded(rowOf(rows, "Orvalia 2.0.x")));
    EXPECT_FALSE(rows.expanded(rowOf(rows, "Orvalia 2.2.x")));
    EXPECT_EQ(labels(rows)[rowOf(rows, "Orvalia 2.0.x") + 2], "Orvalia 2.0.4");
    // So does the nightly group.
    EXPECT_TRUE(rows.expanded(rowOf(rows, "nightly")));

    EXPECT_TRUE(rows.closeAllGroups());
    EXPECT_FALSE(rows.closeAllGroups());
    EXPECT_FALSE(rows.expanded(rowOf(rows, "Orvalia 2.0.x")));
    EXPECT_EQ(rows.size(), 10u);
}

TEST(PickerRows, EachRowKnowsItsLevelAndPlaceAmongItsSiblings) {
    PickerRows rows;
    rows.setContent({"2.1.1", "2.1.0", "2.0.5", "2.2.0-nightly-1"}, {"2.1", "2.0"});
    EXPECT_TRUE(rows.openGroupOf("2.1.0"));
    EXPECT_FALSE(rows.openGroupOf("2.1.1"));  // open already
    EXPECT_FALSE(rows.openGroupOf("9.9.9"));  // listed nowhere
    rows.toggleGroup(rowOf(rows, "nightly"));
    const struct {
        const char* label;
        PickerRowPlace place;
    } cases[] = {
        {"Releases", {0, 0, 0}},
        {"Orvalia 2.1.x", {1, 1, 2}},
        {"Orvalia 2.1.1", {2, 1, 2}},
        {"Orvalia 2.1.0", {2, 2, 2}},
        {"Orvalia 2.0.x", {1, 2, 2}},
        {"nightly", {1, 1, 1}},
        {"Orvalia 2.2.0-nightly-1", {2, 1, 1}},
        {"Credits", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows.place(rowOf(rows, c.label)), c.place) << c.label;
    }
    EXPECT_EQ(rows.rowOf("2.1.0"), rowOf(rows, "Orvalia 2.1.0"));
    EXPECT_EQ(rows.rowOf("2.0.5"), std::nullopt);  // its group is closed
}

TEST(PickerRows, KeyboardMovesPassOverSectionHeaders) {
    PickerRows rows;
    rows.setContent({"2.1.1"}, {"2.1"});
    // Releases, 2.1.x, Nightly Builds, nightly, About, Device, Credits, Notifications
    const struct {
        long from;
        int step;
        long to;
    } cases[] = {{-1, 1, 1}, {1, 1, 3}, {3, 1, 5}, {5, -1, 3}, {1, -1, 1}, {7, 1, 7}, {3, 0, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(rows.nextSelectable(c.from, c.step), c.to) << c.from << " by " << c.step;
    }
    EXPECT_EQ(rows.firstSelectable(), 1);
}

TEST(PickerRows, TenThousandBuildsAreFiledAndOpenInOneStep) {
    Texts keys;
    Texts groups;
    for (int group = 99; group >= 0; --group) {
        groups.push_back("9." + std::to_string(group));
    }
    for (int i = 0; i < 10000; ++i) {
        keys.push_back("9." + std::to_string(i % 100) + "." + std::to_string(i / 100));
    }
    PickerRows rows;
    rows.setContent(keys, groups);
    EXPECT_EQ(rows.size(), 100u + 7);
    const std::size_t row = rowOf(rows, "Orvalia 9.42.x");
    rows.toggleGroup(row);
    EXPECT_EQ(rows.size(), 100u + 7 + 100);
    EXPECT_EQ(rows.key(row + 1), "9.42.0");
    EXPECT_EQ(rows.key(row + 100), "9.42.99");
}

}  // namespace
}  // namespace orvalia
