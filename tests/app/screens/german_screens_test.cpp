// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT

// The screens in German: the catalogue compiled into the app is loaded as the app loads it for a
// German locale, and the main screen, the sheet and the update alert show its texts. The
// screenshots (de-*.png) are for reading the layout with the longer German words.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

#include <chrono>

#include "app/translations.h"
#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"
#include "support/minisign_signer.h"
#include "support/silent_server.h"

namespace orvalia::testing {
namespace {

using namespace std::chrono_literals;

// Looks up a named part of the update alert among the children of the details card's parent. It
// returns null while no details card exists, so a missing panel gives a failed text check instead
// of a crash.
QQuickItem* alertPart(ScreenHarness& app, const char* name) {
    QQuickItem* card = app.find("detailsCard");
    return card == nullptr ? nullptr : card->parentItem()->findChild<QQuickItem*>(name);
}

// Built with no catalog, the harness holds the request unanswered, so the German loading text can
// be read before answerCatalog lets the screen move on. An empty catalog then leads to the
// empty-state text.
TEST(GermanScreens, LoadingMessage) {
    ScreenHarness app({});
    ASSERT_TRUE(app.exposed());
    EXPECT_EQ(textOf(app.find("loadingMessage")), "Daten werden vom Server geladen");
    app.answerCatalog(catalogOf({}));
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(textOf(app.find("noVersionsMessage")), "Keine Versionen verfügbar");
}

TEST(GermanScreens, MainScreenAndSheet) {
    // Two 2.1 releases and one nightly. The first key, 2.1.1, is the build the details panel
    // shows.
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"2.1.0"}, {"2.2.0-nightly-3"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(textOf(app.find("title")), "OrviHelper");
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
    // Only the heading is translated. The body line comes from the catalog and keeps its English
    // wording.
    EXPECT_EQ(textOf(app.find("detailsChangelog")), "\nÄnderungen\n\nChanges in 2.1.1\n");
    EXPECT_EQ(textOf(app.find("detailsSize")), "Downloadgröße: 1 MB");
    EXPECT_EQ(textOf(app.find("installButton")), "Installieren");
    // The screenshot waits until the harness reports the screen settled, so the picture is not
    // taken mid-change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.settled(); }));
    app.screenshot("de-main-screen");

    // The chosen build's group opens with the sheet.
    ASSERT_TRUE(app.openSheet());
    // The 2.1.0 row only exists inside the opened 2.1.x group, so waiting for it also waits for
    // the group to expand.
    ASSERT_NE(app.waitForSheetRow("Orvalia 2.1.0"), nullptr);
    // One ordered comparison checks both the German section names and where each row sits in the
    // list.
    EXPECT_EQ(app.sheetRowLabels(),
              QStringList({"Veröffentlichungen", "Orvalia 2.1.x", "Orvalia 2.1.1", "Orvalia 2.1.0",
                           "Nightly-Builds", "nightly", "Info", "Gerät", "Mitwirkende",
                           "Benachrichtigungen"}));
    // The row is waited on until it stops moving, so the picker screenshot shows it at rest.
    ASSERT_TRUE(ScreenHarness::waitUntilStill(app.sheetRow("Orvalia 2.1.0")));
    app.screenshot("de-version-picker");
}

TEST(GermanScreens, Notifications) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(app.openSheet());
    app.click(app.waitForSheetRow("Benachrichtigungen"));
    QQuickItem* title = app.find("sheetTitle");
    // The title turns German once the notifications page is pushed. Waiting for that, and then for
    // the stack to stop being busy, lets the layout finish before the truncation check reads it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(title) == "Benachrichtigungen"; }));
    QQuickItem* stack = app.find("sheetStack");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }));
    // The German title is a long single word, so this is where the bar could elide it.
    EXPECT_FALSE(title->property("truncated").toBool()) << "the bar cut the title short";
    QQuickItem* newBuilds = app.find("newBuildsSwitch");
    QQuickItem* nightly = app.find("nightlyBuildsSwitch");
    EXPECT_EQ(newBuilds->property("text").toString(), "Neue Builds");
    EXPECT_EQ(nightly->property("text").toString(), "Nightly-Builds");
    EXPECT_EQ(textOf(app.find("newBuildsExplanation")),
              "Die App prüft einmal am Tag im Hintergrund und zeigt für jeden neuen Build eine "
              "Benachrichtigung.");
    EXPECT_EQ(textOf(app.find("nightlyBuildsExplanation")),
              "Solange „Neue Builds“ an ist, werden auch neue Nightly-Builds gemeldet.");
    app.screenshot("de-notifications");
}

TEST(GermanScreens, ReasonAndTryAgainWhenTheLoadFails) {
    // The server answers 404 with an HTML page. The expected reason is the German text for a reply
    // that is not a catalog.
    ScreenHarness app({.catalog = "<html>Not found</html>", .status = 404});
    ASSERT_TRUE(app.exposed());
    QQuickItem* reason = app.find("loadProblemReason");
    QQuickItem* tryAgain = app.find("tryAgainButton");
    // The reason and the button may appear separately, so the wait lasts until both are shown.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return ScreenHarness::isShown(reason) && ScreenHarness::isShown(tryAgain);
    })) << "the reason and Try again never showed";
    EXPECT_EQ(textOf(reason), "Der Server hat etwas gesendet, das kein Katalog ist.");
    EXPECT_EQ(textOf(tryAgain), "Erneut versuchen");
    app.screenshot("de-load-failed");
}

TEST(GermanScreens, TheNoteOfAnExpiredCatalog) {
    // A signer made for this test. Its public key goes to the app, and the signature's comment
    // carries a timestamp and an expiry, which the note reports.
    const MinisignSigner publisher;
    const std::string catalog = catalogOf({{"2.1.1"}});
    ScreenHarness app(
        {.catalog = catalog,
         .publicKey = publisher.publicKey(),
         .signature = publisher.sign(catalog, MinisignSigner::Form::Hashed, std::nullopt,
                                     "timestamp:1796000000 expires:1797000000")});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ScreenHarness::isShown(app.find("expiredCatalogNote")); }));
    // The expected text is built from the same expiry seconds, with the default German locale set
    // in main and the short format, so no date string is written into the test.
    EXPECT_EQ(
        textOf(app.find("expiredCatalogText")),
        QStringLiteral("Dieser Katalog ist am %1 abgelaufen. Es gibt womöglich neuere Builds.")
            .arg(QLocale().toString(QDateTime::fromSecsSinceEpoch(1797000000),
                                    QLocale::ShortFormat)));
    app.screenshot("de-expired-catalog");
}

// The idle limit comes into the sentence from the app, where the German word order puts it.
TEST(GermanScreens, TheReasonForAServerThatSendsNothingNamesTheIdleLimit) {
    // The server sends nothing back, so the load can only end by the idle limit.
    SilentServer silent;
    ScreenHarness app(
        {.catalog = std::nullopt, .catalogUrl = silent.catalogUrl(), .idleLimit = 1s});
    ASSERT_TRUE(app.exposed());
    QQuickItem* reason = app.find("loadProblemReason");
    // The wait allows up to 30000 ms for the reason to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::isShown(reason); }, 30000))
        << "the reason never showed";
    EXPECT_EQ(textOf(reason), "Der Katalogserver hat 60 Sekunden lang nicht geantwortet.");
}

TEST(GermanScreens, UpdateAlert) {
    // The second field is the build's helperver. It differs from this helper's own version of 3,
    // so the alert opens over the screen.
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "2"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    // The wait requires both that the alert object exists under the card's parent and that its
    // opened property is true.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* card = app.find("detailsCard");
        QObject* alert =
            card == nullptr ? nullptr : card->parentItem()->findChild<QObject*>("updateAlert");
        return alert != nullptr && alert->property("opened").toBool();
    })) << "the update alert never opened";
    EXPECT_EQ(textOf(alertPart(app, "updateAlertTitle")), "Update verfügbar");
    EXPECT_EQ(textOf(alertPart(app, "updateAlertMessage")), "Jetzt in TrollStore aktualisieren?");
    EXPECT_EQ(textOf(alertPart(app, "updateAlertYes")), "Ja");
    EXPECT_EQ(textOf(alertPart(app, "updateAlertNo")), "Nein");
    // The Yes button is waited on until it stops moving, so the alert is fully shown in the
    // screenshot.
    ASSERT_TRUE(ScreenHarness::waitUntilStill(alertPart(app, "updateAlertYes")));
    app.screenshot("de-update-alert");
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    // German as the user's language, whatever the machine's locale is.
    qputenv("LANGUAGE", "de");
    // LC_ALL overrides the other locale variables, so any machine setting is ignored.
    qputenv("LC_ALL", "de_DE.UTF-8");
    // The default QLocale is also what TheNoteOfAnExpiredCatalog uses to format its expected date.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Everything above is set before the runner starts, so installTranslations and every test see
    // German. Unlike the plain runner, this one is given the translation installer.
    return orvalia::testing::runScreenTestsWithPrivateFolders(argc, argv, "orvalia-german",
                                                              orvalia::installTranslations);
}
