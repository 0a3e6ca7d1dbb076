// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The device screen's list model: its rows in the screen's order, its roles, and a list model's
// rules (QAbstractItemModelTester) over this machine's facts and a test's own.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "device/test_system_info.h"
#include "device/ui/device_facts.h"
#include "platform/system_info.h"

namespace orvalia {
namespace {

using testing::setField;
using testing::TestSystemInfo;

// Fixed facts for the row tests: the machine and release fields, a version string, and the
// processor pair that getArch maps to "arm64".
TestSystemInfo phone() {
    TestSystemInfo system;
    setField(system.record, UnameRecord::kMachineOffset, "iPhone14,2");
    setField(system.record, UnameRecord::kReleaseOffset, "23.1.0");
    system.version = "17.1";
    system.integers = {{"hw.cputype", mach::kCpuTypeArm64}, {"hw.cpusubtype", 0}};
    return system;
}

// The list has one column, so index(row) is enough to reach any cell.
QString cell(const DeviceFacts& facts, int row, int role) {
    return facts.data(facts.index(row), role).toString();
}

TEST(DeviceFacts, RowsInTheScreensOrderWithTheirLabelsAndValues) {
    const TestSystemInfo system = phone();
    DeviceFacts facts(system);
    // The tester checks the model's rules as soon as it is built and aborts the test on the first
    // breach.
    QAbstractItemModelTester tester(&facts, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(facts.rowCount(), 4);
    const QStringList labels = {"Device", "iOS", "Arch", "Kernel"};
    const QStringList values = {"iPhone14,2", "17.1", "arm64", "23.1.0"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(cell(facts, row, DeviceFacts::LabelRole), labels[row]);
        // The display role repeats the label.
        EXPECT_EQ(cell(facts, row, Qt::DisplayRole), labels[row]);
        EXPECT_EQ(cell(facts, row, DeviceFacts::ValueRole), values[row]);
    }
    EXPECT_EQ(facts.roleNames().value(DeviceFacts::LabelRole), "label");
    EXPECT_EQ(facts.roleNames().value(DeviceFacts::ValueRole), "value");
}

TEST(DeviceFacts, AProcessorThatCannotBeReadShowsTheFallback) {
    TestSystemInfo system = phone();
    // Without the subtype getArch fails, so row 2 (Arch) must show the fallback text.
    system.integers.erase("hw.cpusubtype");
    DeviceFacts facts(system);
    QAbstractItemModelTester tester(&facts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(cell(facts, 2, DeviceFacts::ValueRole), DeviceFacts::archFallback());
}

TEST(DeviceFacts, ThisMachinesFactsMakeAWellFormedList) {
    // Values on the live machine vary, so only the row count and a non-empty kernel release are
    // checked.
    DeviceFacts facts(hostSystemInfo());
    QAbstractItemModelTester tester(&facts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(facts.rowCount(), 4);
    EXPECT_FALSE(cell(facts, 3, DeviceFacts::ValueRole).isEmpty()) << "the kernel release";
}

}  // namespace
}  // namespace orvalia
