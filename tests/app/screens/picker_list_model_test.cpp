// The sheet's flattened list model, without a window.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include "app/picker_list_model.h"

namespace orvalia {
namespace {

// Reads LabelRole row by row, so the result is the flattened list as the sheet shows it: section
// headers, group rows and any open builds.
QStringList labels(const PickerListModel& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.data(model.index(row), PickerListModel::LabelRole).toString());
    }
    return result;
}

// The tester is declared after the model, so it is built after it and destroyed before it. In
// Fatal mode it checks every change the model reports and stops at the first inconsistency, so the
// row inserts and removals of toggleGroup are checked too.
class PickerList : public ::testing::Test {
protected:
    PickerListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PickerList, ListsTheSectionsAndClosedGroups) {
    // Groups start closed, so only their rows show, in the order the groups were given.
    // "2.1.0-nightly-3" is filed under nightly, not 2.1. "5" matches no listed group and gets no
    // row. "1.3-Nightly" falls under its own group.
    model.setContent({"2.1.1", "2.1.0", "2.0.5", "2.1.0-nightly-3", "5", "1.3-Nightly"},
                     {"2.1", "2.0", "1.3-Nightly"});
    EXPECT_EQ(labels(model),
              QStringList({"Releases", "Orvalia 2.1.x", "Orvalia 2.0.x", "Orvalia 1.3-Nightly.x",
                           "Nightly Builds", "nightly", "About", "Device", "Credits"}));
    EXPECT_EQ(model.buildsInGroup("2.1"), QStringList({"Orvalia 2.1.1", "Orvalia 2.1.0"}));
    EXPECT_EQ(model.buildsInGroup("nightly"), QStringList({"Orvalia 2.1.0-nightly-3"}));
    EXPECT_EQ(model.buildsInGroup("1.3-Nightly"), QStringList({"Orvalia 1.3-Nightly"}));
}

// With no content there are six rows. Toggling the empty nightly group marks it expanded but adds
// no rows.
TEST_F(PickerList, WithNothingLoadedOnlyTheEmptyNightlyGroupAndAboutRemain) {
    EXPECT_EQ(labels(model),
              QStringList({"Releases", "Nightly Builds", "nightly", "About", "Device", "Credits"}));
    model.toggleGroup(model.groupRow("nightly"));
    EXPECT_TRUE(model.isGroupExpanded("nightly"));
    EXPECT_EQ(model.rowCount(), 6);
}

TEST_F(PickerList, OpeningAndClosingAGroupInsertsAndRemovesItsRowsOnly) {
    model.setContent({"2.1.1", "2.0.5", "2.1.0"}, {"2.1", "2.0"});
    model.toggleGroup(model.groupRow("2.1"));
    EXPECT_EQ(labels(model).mid(1, 4),
              QStringList({"Orvalia 2.1.x", "Orvalia 2.1.1", "Orvalia 2.1.0", "Orvalia 2.0.x"}));
    EXPECT_TRUE(
        model.data(model.index(model.groupRow("2.1")), PickerListModel::ExpandedRole).toBool());

    // Rows of a section share one card: its first and last rows round its corners.
    const int last = model.buildRow("2.1.0");
    // The row for 2.1.0 is not last in its card, because the 2.0.x group row follows it in the
    // same Releases section.
    EXPECT_FALSE(model.data(model.index(last), PickerListModel::LastInCardRole).toBool());
    EXPECT_TRUE(
        model.data(model.index(model.groupRow("2.0")), PickerListModel::LastInCardRole).toBool());
    EXPECT_TRUE(
        model.data(model.index(model.groupRow("2.1")), PickerListModel::FirstInCardRole).toBool());

    model.toggleGroup(model.groupRow("2.1"));
    EXPECT_EQ(model.buildRow("2.1.1"), -1);
    // Only group labels open and close.
    model.toggleGroup(0);
    // Toggling row 0, the Releases header, changes nothing. The 8 rows are Releases, 2.1.x, 2.0.x,
    // Nightly Builds, nightly, About, Device and Credits.
    EXPECT_EQ(model.rowCount(), 8);
}

TEST_F(PickerList, GroupsKeepTheirOpenStateThroughARegroupButNotANewPresentation) {
    model.setContent({"2.1.1", "2.0.5"}, {"2.1", "2.0"});
    model.toggleGroup(model.groupRow("2.0"));
    // A second setContent keeps 2.0 open. The new group 2.2 starts closed.
    model.setContent({"2.2.0", "2.1.1", "2.0.5", "2.0.4"}, {"2.2", "2.1", "2.0"});
    EXPECT_TRUE(model.isGroupExpanded("2.0"));
    EXPECT_FALSE(model.isGroupExpanded("2.2"));
    EXPECT_EQ(model.buildsInGroup("2.0"), QStringList({"Orvalia 2.0.5", "Orvalia 2.0.4"}));
    EXPECT_NE(model.buildRow("2.0.4"), -1);

    // closeAllGroups clears the open state, so the builds of 2.0 leave the list.
    model.closeAllGroups();
    EXPECT_FALSE(model.isGroupExpanded("2.0"));
    EXPECT_EQ(model.buildRow("2.0.4"), -1);
}

TEST_F(PickerList, KeysWhoseGroupIsNotListedYetStayOutOfTheReleases) {
    // The keys arrive before their groups are rebuilt.
    model.setContent({"3.0.0", "2.1.1"}, {"2.1"});
    // 3.0.0 has no listed group: it gets no row, and groupRow("3.0") gives -1.
    EXPECT_EQ(model.buildsInGroup("2.1"), QStringList({"Orvalia 2.1.1"}));
    EXPECT_EQ(model.groupRow("3.0"), -1);
}

TEST_F(PickerList, ADuplicateKeyGivesARowAtEachPlaceItStands) {
    // Duplicate keys are not merged. Each occurrence gets its own row, in the order given.
    model.setContent({"1.0.1", "1.0.0", "1.0.1"}, {"1.0"});
    EXPECT_EQ(model.buildsInGroup("1.0"),
              QStringList({"Orvalia 1.0.1", "Orvalia 1.0.0", "Orvalia 1.0.1"}));
}

TEST_F(PickerList, CanonicallyEqualGroupNamesFileTheirKeysTogether) {
    // "é" written precomposed in the group and decomposed in the key.
    model.setContent({"1.e\xcc\x81.0"}, {"1.\xc3\xa9"});
    EXPECT_EQ(model.buildsInGroup("1.\xc3\xa9"), QStringList({"Orvalia 1.e\xcc\x81.0"}));
}

TEST_F(PickerList, KeyboardMovesPassOverSectionHeaders) {
    model.setContent({"2.1.1"}, {"2.1"});
    // Releases, 2.1.x, Nightly Builds, nightly, About, Device, Credits
    EXPECT_EQ(model.firstSelectable(), 1);
    // Headers are skipped: 1 goes to 3 over Nightly Builds, and 3 goes to 5 over About. At the
    // ends a move stays put: 1 going up stays 1, and 6 going down stays 6.
    EXPECT_EQ(model.nextSelectable(1, 1), 3);
    EXPECT_EQ(model.nextSelectable(3, 1), 5);
    EXPECT_EQ(model.nextSelectable(5, -1), 3);
    EXPECT_EQ(model.nextSelectable(1, -1), 1);
    EXPECT_EQ(model.nextSelectable(6, 1), 6);
}

TEST_F(PickerList, TenThousandBuildsAreFiledAndOpenInOneStep) {
    std::vector<std::string> keys;
    std::vector<std::string> groups;
    for (int group = 99; group >= 0; --group) {
        groups.push_back("9." + std::to_string(group));
    }
    for (int i = 0; i < 10000; ++i) {
        // i % 100 picks the group and i / 100 the last part, so each of the 100 groups gets 100
        // keys. For 9.42 these are 9.42.0 up to 9.42.99. The list then holds 100 group rows plus 6
        // fixed rows, and opening 9.42 adds its 100 builds.
        keys.push_back("9." + std::to_string(i % 100) + "." + std::to_string(i / 100));
    }
    model.setContent(keys, groups);
    EXPECT_EQ(model.rowCount(), 100 + 6);
    const int row = model.groupRow("9.42");
    model.toggleGroup(row);
    EXPECT_EQ(model.rowCount(), 100 + 6 + 100);
    EXPECT_EQ(model.data(model.index(row + 1), PickerListModel::KeyRole).toString(), "9.42.0");
    EXPECT_EQ(model.data(model.index(row + 100), PickerListModel::KeyRole).toString(), "9.42.99");
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    // Creates the QCoreApplication before any test builds the model and its tester. No window is
    // needed.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
