// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The About section's screens inside the sheet: the device's facts from the probes, the
// credits, and the notification switches in the app's settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>
#include <string_view>

#include "app/app_settings.h"
#include "catalogs.h"
#include "credits/ui/credits_list.h"
#include "notifications/ui/notification_switches.h"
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

// Taps a link of the About section and waits until its screen has come to rest.
void pushLink(ScreenHarness& app, const QString& link, const QString& title) {
    app.click(app.waitForSheetRow(link));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == title; }))
        << "the sheet never showed " << title.toStdString();
    QQuickItem* stack = app.find("sheetStack");
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }))
        << "the push to " << title.toStdString() << " never ended";
}

class AboutScreens : public ::testing::Test {
protected:
    AboutScreens() : app({.catalog = catalogOf({{"2.1.1"}}), .system = &phone}) {}

    void SetUp() override {
        ASSERT_TRUE(app.waitUntilLoaded());
        ASSERT_TRUE(app.openSheet());
    }

    void push(const QString& link, const QString& title) { pushLink(app, link, title); }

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

// The settings file as the app and `orvalia-helper --check` find it.
QString settingsFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/org.orvalia.Helper.ini";
}

// A key's value as the file's text holds it ("Group/key" finds "key=value" under "[Group]"); an
// empty text when the file has no such line.
QString storedLine(const char* key) {
    const QStringList parts = QString::fromLatin1(key).split('/');
    QFile file(settingsFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[')) {
            group = line.mid(1, line.indexOf(']') - 1);
        } else if (group == parts[0] && line.startsWith(parts[1] + '=')) {
            return line.mid(parts[1].size() + 1).trimmed();
        }
    }
    return {};
}

// What the background check reads from the file now.
NotificationSettings readByTheCheck() {
    const std::unique_ptr<QSettings> settings(makeAppSettings(nullptr));
    return storedNotificationSettings(*settings);
}

TEST_F(AboutScreens, NotificationsStartWithTheDefaultsAndKeepEachClickInTheSettingsFile) {
    push("Notifications", "Notifications");
    QQuickItem* newBuilds = app.find("newBuildsSwitch");
    QQuickItem* nightly = app.find("nightlyBuildsSwitch");
    ASSERT_NE(newBuilds, nullptr);
    ASSERT_NE(nightly, nullptr);
    EXPECT_EQ(newBuilds->property("text").toString(), "New builds");
    EXPECT_EQ(nightly->property("text").toString(), "Nightly builds");
    for (const char* explanation : {"newBuildsExplanation", "nightlyBuildsExplanation"}) {
        EXPECT_TRUE(ScreenHarness::isShown(app.find(explanation))) << explanation;
    }
    EXPECT_TRUE(newBuilds->property("checked").toBool());
    EXPECT_FALSE(nightly->property("checked").toBool());
    EXPECT_TRUE(nightly->isEnabled());
    EXPECT_FALSE(QFile::exists(settingsFile())) << "opening the screen wrote the settings";
    app.screenshot("notifications");

    // Each click is in the file at once, under the keys the check reads. With "New builds" off
    // the nightly switch keeps its state, dimmed, and a click leaves it alone.
    const struct {
        QQuickItem* clicked;
        bool newBuildsOn;
        bool nightlyOn;
    } clicks[] = {
        {nightly, true, true},   {newBuilds, false, true}, {nightly, false, true},
        {newBuilds, true, true}, {nightly, true, false},
    };
    for (const auto& step : clicks) {
        const std::string what = step.clicked->objectName().toStdString() + " clicked to " +
                                 (step.newBuildsOn ? "on, " : "off, ") +
                                 (step.nightlyOn ? "on" : "off");
        app.click(step.clicked);
        EXPECT_EQ(newBuilds->property("checked").toBool(), step.newBuildsOn) << what;
        EXPECT_EQ(nightly->property("checked").toBool(), step.nightlyOn) << what;
        EXPECT_EQ(nightly->isEnabled(), step.newBuildsOn) << what;
        const bool clickedOn = step.clicked == newBuilds ? step.newBuildsOn : step.nightlyOn;
        EXPECT_EQ(
            storedLine(step.clicked == newBuilds ? kNewBuildsSettingKey : kNightlyBuildsSettingKey),
            clickedOn ? "true" : "false")
            << what;
        const NotificationSettings read = readByTheCheck();
        EXPECT_EQ(read.newBuilds, step.newBuildsOn) << what;
        EXPECT_EQ(read.nightlyBuilds, step.nightlyOn) << what;
        if (!step.newBuildsOn) {
            ASSERT_TRUE(
                ScreenHarness::waitUntilStill(newBuilds->findChild<QQuickItem*>("switchKnob")));
            app.screenshot("notifications-new-builds-off");
        }
    }
}

TEST_F(AboutScreens, NotificationsShowWhatTheFileHoldsWhenReopened) {
    push("Notifications", "Notifications");
    app.click(app.find("newBuildsSwitch"));
    app.key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == "VozevivIzoduv"; }));

    // The file changes meanwhile (a hand edit); the screen, made anew, shows it.
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Notifications]\nnewBuilds=false\nnightlyBuilds=true\n");
    file.close();
    push("Notifications", "Notifications");
    EXPECT_FALSE(app.find("newBuildsSwitch")->property("checked").toBool());
    EXPECT_TRUE(app.find("nightlyBuildsSwitch")->property("checked").toBool());
    EXPECT_FALSE(app.find("nightlyBuildsSwitch")->isEnabled());
}

// The switches as a new start of the app finds them: those the last run left, and what a file
// edited by hand or damaged reads as.
TEST(NotificationsAfterARestart, ShowTheStoredSwitchesAndTheDefaultsForValuesThatAreNoSwitch) {
    {
        ScreenHarness first({.catalog = catalogOf({{"2.1.1"}})});
        ASSERT_TRUE(first.waitUntilLoaded());
        ASSERT_TRUE(first.openSheet());
        pushLink(first, "Notifications", "Notifications");
        first.click(first.find("nightlyBuildsSwitch"));
        first.click(first.find("newBuildsSwitch"));
    }
    const struct {
        const char* what;
        const char* newBuilds;  // null: the file as the last run left it
        const char* nightlyBuilds;
        bool newBuildsShown;
        bool nightlyShown;
    } starts[] = {
        {"as the last run left it", nullptr, nullptr, false, true},
        {"edited by hand", "TRUE", "1", true, true},
        {"damaged", "maybe", "\\x1 true", true, false},
        {"a list", "true, false", "", true, false},
    };
    for (const auto& start : starts) {
        if (start.newBuilds != nullptr) {
            QFile file(settingsFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("[Notifications]\nnewBuilds=") + start.newBuilds +
                       "\nnightlyBuilds=" + start.nightlyBuilds + "\n");
        }
        ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
        ASSERT_TRUE(app.waitUntilLoaded()) << start.what;
        ASSERT_TRUE(app.openSheet()) << start.what;
        pushLink(app, "Notifications", "Notifications");
        QQuickItem* nightly = app.find("nightlyBuildsSwitch");
        EXPECT_EQ(app.find("newBuildsSwitch")->property("checked").toBool(), start.newBuildsShown)
            << start.what;
        EXPECT_EQ(nightly->property("checked").toBool(), start.nightlyShown) << start.what;
        EXPECT_EQ(nightly->isEnabled(), start.newBuildsShown) << start.what;
        const NotificationSettings read = readByTheCheck();
        EXPECT_EQ(read.newBuilds, start.newBuildsShown) << start.what;
        EXPECT_EQ(read.nightlyBuilds, start.nightlyShown) << start.what;
    }
}

// A settings file that cannot be written (here a folder stands in its place) costs one line on
// standard error for each change; the switch turns all the same.
TEST(NotificationSwitches, ASettingsFileThatCannotBeWrittenCostsOneLineForEachChange) {
    ASSERT_TRUE(QDir().mkpath(settingsFile()));
    NotificationSwitches switches;
    EXPECT_TRUE(switches.newBuilds());
    const QSignalSpy changed(&switches, &NotificationSwitches::newBuildsChanged);
    ::testing::internal::CaptureStderr();
    switches.setNewBuilds(false);
    switches.setNewBuilds(false);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
              "Cannot keep the notification settings in " + settingsFile().toStdString() + "\n");
    EXPECT_FALSE(switches.newBuilds());
    EXPECT_EQ(changed.count(), 1);
    QDir(settingsFile()).removeRecursively();
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTestsWithPrivateFolders(argc, argv, "orvalia-about");
}
