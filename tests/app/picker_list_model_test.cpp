// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The sheet's list model over the picker's rows, without a window: its roles, and rows that
// appear and go in place as groups open and close.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/picker_list_model.h"

namespace orvalia {
namespace {

QStringList labels(const PickerListModel& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result.append(model.data(model.index(row), PickerListModel::LabelRole).toString());
    }
    return result;
}

class PickerList : public ::testing::Test {
protected:
    PickerListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(PickerList, RolesDescribeEachRow) {
    model.setContent({"2.1.1", "2.1.0-nightly-3"}, {"2.1"});
    // Releases, 2.1.x, Nightly Builds, nightly, About, Device, Credits, Notifications
    const auto role = [&](int row, int which) { return model.data(model.index(row), which); };
    EXPECT_EQ(role(0, PickerListModel::KindRole).toInt(),
              static_cast<int>(PickerListModel::Kind::SectionHeader));
    EXPECT_EQ(role(0, PickerListModel::LabelRole).toString(), "Releases");
    EXPECT_EQ(role(1, PickerListModel::KindRole).toInt(),
              static_cast<int>(PickerListModel::Kind::Group));
    EXPECT_EQ(role(1, PickerListModel::LabelRole).toString(), "Orvalia 2.1.x");
    EXPECT_EQ(role(1, PickerListModel::KeyRole).toString(), "2.1");
    EXPECT_FALSE(role(1, PickerListModel::ExpandedRole).toBool());
    EXPECT_TRUE(role(1, PickerListModel::FirstInCardRole).toBool());
    EXPECT_TRUE(role(1, PickerListModel::LastInCardRole).toBool());
    EXPECT_EQ(role(5, PickerListModel::KindRole).toInt(),
              static_cast<int>(PickerListModel::Kind::Link));
    EXPECT_EQ(role(5, PickerListModel::KeyRole).toString(), "device");
    EXPECT_EQ(model.roleNames().value(PickerListModel::LabelRole), "label");
}

TEST_F(PickerList, ActivatingRowsOpensGroupsInPlaceChoosesBuildsAndNamesLinks) {
    model.setContent({"2.1.1", "2.0.5", "2.1.0"}, {"2.1", "2.0"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy chosen(&model, &PickerListModel::buildChosen);

    EXPECT_EQ(model.activate(1), QString());
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);
    EXPECT_EQ(labels(model).mid(1, 4),
              QStringList({"Orvalia 2.1.x", "Orvalia 2.1.1", "Orvalia 2.1.0", "Orvalia 2.0.x"}));
    EXPECT_TRUE(model.data(model.index(1), PickerListModel::ExpandedRole).toBool());

    EXPECT_EQ(model.activate(3), QString());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "2.1.0");
    EXPECT_EQ(model.activate(model.rowCount() - 1), "notifications");

    model.activate(1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 9);
    model.activate(0);  // a header does nothing
    model.activate(-1);
    EXPECT_EQ(model.rowCount(), 9);

    model.activate(1);
    model.showChosen();
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(model.initialRow(), model.firstSelectable());

    // The chosen build's group opens when the sheet is shown again, on the build's row, which
    // says that it is the chosen one.
    model.setChosenKey("2.1.0");
    model.showChosen();
    EXPECT_EQ(model.rowCount(), 11);
    EXPECT_EQ(model.initialRow(), 3);
    EXPECT_TRUE(model.data(model.index(3), PickerListModel::ChosenRole).toBool());
    EXPECT_FALSE(model.data(model.index(2), PickerListModel::ChosenRole).toBool());
    EXPECT_EQ(model.accessibleDescription(3), "Chosen build, 2 of 2");
    EXPECT_EQ(model.accessibleDescription(1), "1 of 2");
    EXPECT_EQ(model.accessibleDescription(0), QString());
}

}  // namespace
}  // namespace orvalia
