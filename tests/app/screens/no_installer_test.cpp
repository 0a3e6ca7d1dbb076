// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The update alert's "Yes" on a desktop where nothing handles the installer's scheme.
#include <gtest/gtest.h>

#include <QTest>

#include "catalogs.h"
#include "platform/recording_url_handler.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

TEST(UpdateAlertWithoutInstaller, YesPrintsTheMissingInstallerLineThenDeletePressed) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    QQuickItem* card = nullptr;
    QQuickItem* yes = nullptr;
    // Polls because the card, the button and the alert flag appear over time. The button is looked
    // up from the card's parent item, not from the card.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        card = app.find("detailsCard");
        yes = card == nullptr ? nullptr
                              : card->parentItem()->findChild<QQuickItem*>("updateAlertYes");
        return yes != nullptr && yes->isVisible() && app.screen().details()->showAlert();
    }));
    QObject* alert = card->parentItem()->findChild<QObject*>("updateAlert");
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }))
        << "the update alert never finished opening";

    ::testing::internal::CaptureStdout();
    // The captured text must match exactly, trailing newlines included.
    app.click(yes);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot open orvalia:// URL\nDelete button pressed\n");
    EXPECT_FALSE(app.screen().details()->showAlert());

    ::testing::internal::CaptureStdout();
    app.click(app.find("installButton"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Cannot open orvalia:// URL\n");
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    // Built with an empty list, so no handler exists for the scheme. As a local of main it stays
    // in place for every test that runScreenTests runs.
    orvalia::testing::RecordingUrlHandler noHandlers({});
    return orvalia::testing::runScreenTests(argc, argv);
}
