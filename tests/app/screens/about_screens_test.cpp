// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The About section's screens inside the sheet: the device's facts from the probes and the
// credits.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <string_view>

#include "catalogs.h"
#include "credits/credits_list.h"
#include "platform/system_info.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

// A phone whose processor numbers cannot be read, or read as this platform maps its machine name.
class TestPhone final : public SystemInfo {
public:
    UnameRecord uname() const override {
        UnameRecord record;
        put(record, UnameRecord::kReleaseOffset, "21.4.0");
        put(record, UnameRecord::kMachineOffset, machine);
        return record;
    }
    std::optional<std::int32_t> sysctlInt32(const char* name) const override {
        const auto numbers = machProcessorNumbers(machine);
        if (!readsProcessor || !numbers) {
            return std::nullopt;
        }
        return std::string_view(name) == "hw.cputype" ? numbers->type : numbers->subtype;
    }
    std::string systemVersion() const override { return "15.4.1"; }
    double systemUptime() const override { return 12.5; }

    std::string machine = "iPhone14,2";
    bool readsProcessor = false;

private:
    static void put(UnameRecord& record, std::size_t offset, const std::string& text) {
        std::memcpy(record.bytes.data() + offset, text.data(),
                    std::min(text.size(), UnameRecord::kFieldSize));
    }
};

class AboutScreens : public ::testing::Test {
protected:
    AboutScreens() : app({.catalog = catalogOf({{"2.1.1"}}), .system = &phone}) {}

    void SetUp() override {
        ASSERT_TRUE(app.waitUntilLoaded());
        ASSERT_TRUE(app.openSheet());
    }

    void push(const QString& link, const QString& title) {
        app.click(app.waitForSheetRow(link));
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == title; }))
            << "the sheet never showed " << title.toStdString();
        QQuickItem* stack = app.find("sheetStack");
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }))
            << "the push to " << title.toStdString() << " never ended";
    }

    TestPhone phone;
    ScreenHarness app;
};

TEST_F(AboutScreens, DeviceShowsFourRowsWithTheArchFallback) {
    push("Device", "Device");
    const QStringList labels = {"Device", "iOS", "Arch", "Kernel"};
    const QStringList values = {"iPhone14,2", "15.4.1", "arm", "21.4.0"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(textOf(app.find(QString("deviceLabel_%1").arg(row))), labels[row]);
        QQuickItem* value = app.find(QString("deviceValue_%1").arg(row));
        EXPECT_EQ(textOf(value), values[row]);
        EXPECT_DOUBLE_EQ(value->width(), 100);
    }
    app.screenshot("device");
}

TEST_F(AboutScreens, AProcessorTheMappingDoesNotKnowIsUnknownNotArm) {
    for (const char* machine : {"riscv64", "ppc64le", "s390x"}) {
        phone.machine = machine;
        phone.readsProcessor = true;
        push("Device", "Device");
        EXPECT_EQ(textOf(app.find("deviceValue_2")), "Unknown") << machine;
        app.key(Qt::Key_Escape);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == "VozevivIzoduv"; }));
    }
}

TEST_F(AboutScreens, AWideValueStaysInsideItsBoxAndTheProbesRunEachTimeTheScreenIsBuilt) {
    push("Device", "Device");
    EXPECT_EQ(textOf(app.find("deviceValue_0")), "iPhone14,2");
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == "VozevivIzoduv"; }));

    phone.machine = "AVeryLongModelIdentifierThatCannotFit";
    push("Device", "Device");
    QQuickItem* value = app.find("deviceValue_0");
    EXPECT_EQ(textOf(value), "AVeryLongModelIdentifierThatCannotFit");
    EXPECT_DOUBLE_EQ(value->width(), 100);
    EXPECT_TRUE(value->property("truncated").toBool());

    // Resting the pointer on the cut value shows it whole; a value that fits gets no tip.
    QObject* tip = value->findChild<QObject*>("deviceValueTip_0");
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(tip->property("visible").toBool());
    const auto pointAt = [&](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    QTest::mouseMove(&app.window(), pointAt(value));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }, 3000));
    EXPECT_EQ(tip->property("text").toString(), "AVeryLongModelIdentifierThatCannotFit");
    app.screenshot("device-long-value");

    QQuickItem* fitting = app.find("deviceValue_1");
    QTest::mouseMove(&app.window(), pointAt(fitting));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip->property("visible").toBool(); }, 3000));
    // The tip shows only while its value is cut short, so this one never will.
    EXPECT_FALSE(fitting->property("truncated").toBool());
    QObject* fittingTip = fitting->findChild<QObject*>("deviceValueTip_1");
    ASSERT_NE(fittingTip, nullptr);
    EXPECT_FALSE(fittingTip->property("visible").toBool());
}

TEST_F(AboutScreens, CreditsShowsTheTwoNamesAndTappingDoesNothing) {
    push("Credits", "Credits");
    QQuickItem* first = app.find("creditsName_0");
    QQuickItem* second = app.find("creditsName_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QStringList({textOf(first), textOf(second)}), CreditsList::names());
    EXPECT_EQ(CreditsList::names().size(), 2);
    EXPECT_EQ(app.find("creditsName_2"), nullptr);
    app.screenshot("credits");

    app.click(first);
    // The click is handled by the time it returns: a push would have set the stack moving.
    EXPECT_FALSE(app.find("sheetStack")->property("busy").toBool());
    EXPECT_EQ(textOf(app.find("sheetTitle")), "Credits");
    EXPECT_TRUE(app.sheetOpen());
    EXPECT_EQ(app.screen().selectedVersion(), "2.1.1");
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
