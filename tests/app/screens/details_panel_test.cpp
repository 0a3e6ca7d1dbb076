// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The details panel's life on the main screen and the helper's update alert, with a real URL
// handler registered for the installer's scheme.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "catalogs.h"
#include "platform/recording_url_handler.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

RecordingUrlHandler* installer = nullptr;

class DetailsPanelOnScreen : public ::testing::Test {
protected:
    void SetUp() override { installer->clear(); }

    // The update check runs as the changelog box is completed; once the box is there, whether the
    // alert is due is known, and no alert that is not due can come later.
    static bool checkRan(ScreenHarness& app) {
        return QTest::qWaitFor([&] { return app.find("changelogBox") != nullptr; });
    }

    static bool alertOpen(ScreenHarness& app) {
        // The popup lives inside the panel; look it up through the object tree.
        QQuickItem* card = app.find("detailsCard");
        if (card == nullptr) {
            return false;
        }
        QObject* popup = card->parentItem()->findChild<QObject*>("updateAlert");
        return popup != nullptr && popup->property("opened").toBool();
    }
    // The alert is made only once one is due.
    static bool alertMade(ScreenHarness& app) {
        QQuickItem* card = app.find("detailsCard");
        return card != nullptr && card->parentItem()->findChild<QObject*>("updateAlert") != nullptr;
    }
    static QQuickItem* alertButton(ScreenHarness& app, const char* name) {
        QQuickItem* card = app.find("detailsCard");
        return card == nullptr ? nullptr : card->parentItem()->findChild<QQuickItem*>(name);
    }
};

TEST_F(DetailsPanelOnScreen, HelperVersionTwoRaisesTheAlertAndYesHandsOverTheHelperBuild) {
    const MessageLog log;
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "2"}, {"2.1.0", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertOpen(app); }));
    EXPECT_EQ(log.containing("Binding loop"), QStringList()) << "making the alert looped";
    EXPECT_EQ(textOf(alertButton(app, "updateAlertTitle")), "Update Available");
    EXPECT_EQ(textOf(alertButton(app, "updateAlertMessage")), "Update now in TrollStore ?");
    EXPECT_EQ(textOf(alertButton(app, "updateAlertYes")), "Yes");
    EXPECT_EQ(textOf(alertButton(app, "updateAlertNo")), "No");
    EXPECT_TRUE(alertButton(app, "updateAlertYes")->hasActiveFocus());
    app.screenshot("update-alert");  // "opened": its opening has ended

    ::testing::internal::CaptureStdout();
    app.click(alertButton(app, "updateAlertYes"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Delete button pressed\n");
    const auto deliveries = installer->waitForDeliveries(1);
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].url, "apple-magnifier://install?url=" + helperLinkOf("2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alertOpen(app); }));
    EXPECT_FALSE(app.screen().details()->showAlert());
}

TEST_F(DetailsPanelOnScreen, HelperVersionThreeRaisesNoAlert) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "3"}, {"2.1.0", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(checkRan(app));
    EXPECT_FALSE(app.screen().details()->showAlert());
    EXPECT_FALSE(alertOpen(app));
    EXPECT_FALSE(alertMade(app));
    EXPECT_FALSE(app.screen().details()->showAlert());

    // Choosing a build that announces another helper keeps the panel: no new check.
    app.screen().chooseBuild("2.1.0");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textOf(app.find("detailsTitle")) == "Orvalia 2.1.0"; }));
    ASSERT_TRUE(checkRan(app));
    EXPECT_FALSE(app.screen().details()->showAlert());
    EXPECT_FALSE(alertOpen(app));
    EXPECT_FALSE(alertMade(app));
}

TEST_F(DetailsPanelOnScreen, NoClosesTheAlertSilentlyAndItStaysAnsweredWhileThePanelStays) {
    ScreenHarness app(
        {.catalog = catalogOf({{"2.1.1", "2"}, {"2.1.0", "2"}, {"none", "3", false}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertOpen(app); }));
    QPointer<DetailsPanel> panel = app.screen().details();

    ::testing::internal::CaptureStdout();
    app.click(alertButton(app, "updateAlertNo"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alertOpen(app); }));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(installer->deliveries().empty());

    app.screen().chooseBuild("2.1.0");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textOf(app.find("detailsTitle")) == "Orvalia 2.1.0"; }));
    EXPECT_EQ(app.screen().details(), panel.data());
    ASSERT_TRUE(checkRan(app));
    EXPECT_FALSE(app.screen().details()->showAlert());
    EXPECT_FALSE(alertOpen(app));

    // A key with no entry drops the panel; the next panel checks afresh.
    app.screen().chooseBuild("none");
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.find("detailsCard") == nullptr; }));
    EXPECT_EQ(app.screen().details(), nullptr);
    app.screen().chooseBuild("2.1.1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return alertOpen(app); }));
    EXPECT_NE(app.screen().details(), nullptr);
}

TEST_F(DetailsPanelOnScreen, EscapeClosesTheAlertLikeNo) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertOpen(app); }));
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alertOpen(app); }));
    EXPECT_FALSE(app.screen().details()->showAlert());
    EXPECT_TRUE(installer->deliveries().empty());
}

TEST_F(DetailsPanelOnScreen, InstallHandsTheShownBuildsLinkToTheInstaller) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"2.0.5"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    app.click(app.find("installButton"));
    auto deliveries = installer->waitForDeliveries(1);
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].url, "apple-magnifier://install?url=" + linkOf("2.1.1"));

    installer->clear();
    app.screen().chooseBuild("2.0.5");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textOf(app.find("detailsTitle")) == "Orvalia 2.0.5"; }));
    app.click(app.find("installButton"));
    deliveries = installer->waitForDeliveries(1);
    ASSERT_EQ(deliveries.size(), 1U);
    EXPECT_EQ(deliveries[0].url, "apple-magnifier://install?url=" + linkOf("2.0.5"));
}

TEST_F(DetailsPanelOnScreen, ARefreshThatMovesTheSelectionKeepsThePanelAndItsAnswer) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "2"}, {"2.0.5", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return alertOpen(app); }));
    app.click(alertButton(app, "updateAlertNo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alertOpen(app); }));
    app.screen().chooseBuild("2.0.5");
    QPointer<DetailsPanel> panel = app.screen().details();

    // The new catalog has no 2.0.5: between its writes the old key names nothing, yet the panel
    // has an entry before and after the load, so it stays in place and checks nothing anew.
    app.serveCatalog(catalogOf({{"3.0.0", "2"}}));
    app.screen().refresh();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textOf(app.find("detailsTitle")) == "Orvalia 3.0.0"; }));
    EXPECT_EQ(app.screen().details(), panel.data());
    ASSERT_TRUE(checkRan(app));
    EXPECT_FALSE(app.screen().details()->showAlert());
    EXPECT_FALSE(alertOpen(app));
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    // Registered before the first GIO call, which reads the desktop's handlers once.
    orvalia::testing::RecordingUrlHandler handler({"apple-magnifier"});
    orvalia::testing::installer = &handler;
    return orvalia::testing::runScreenTests(argc, argv);
}
