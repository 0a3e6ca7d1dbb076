// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The main screen in a real window: Loading, Ready, Empty, and the animated background.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/animated_gradient_view.h"
#include "catalogs.h"
#include "check/shown_builds.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

TEST(MainScreen, ShowsTheLoadingMessageUntilTheCatalogArrivesAndLoadsOnce) {
    ScreenHarness app({});
    // The screen stays in Loading until answerCatalog, because the harness holds the first
    // request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.server().requestCount(kCatalogPath) == 1; }));
    QTest::qWait(300);  // room for a second, wrong request to show up

    // While Loading, only the message and the background are visible. The title and the picker
    // button stay hidden.
    EXPECT_TRUE(app.screen().loading());
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 1);
    EXPECT_TRUE(ScreenHarness::isShown(app.find("loadingMessage")));
    EXPECT_EQ(textOf(app.find("loadingMessage")), "Loading Data from Server");
    EXPECT_FALSE(app.find("title")->isVisible());
    EXPECT_FALSE(app.find("pickerButton")->isVisible());
    EXPECT_TRUE(app.find("background")->isVisible());
    app.screenshot("loading");

    app.answerCatalog(catalogOf({{"2.1.1"}, {"2.1.0"}}));
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_FALSE(app.find("loadingMessage")->isVisible());
    // The count is still 1 after the answer, so reaching Ready makes no second request.
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 1);
}

TEST(MainScreen, TheFirstLoadGoesFromLoadingStraightToReadyInOneChange) {
    ScreenHarness app({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.server().requestCount(kCatalogPath) == 1; }));
    // Each change of the screen's state, as the views saw it.
    QStringList seen;
    // The connection is made after the first request, so every change from the answer on is
    // recorded. A lone "Ready" shows that no Empty or Loading step came in between.
    QObject::connect(&app.screen(), &MainScreen::screenStateChanged, [&] {
        seen.append(app.screen().loading() ? "Loading" : app.screen().empty() ? "Empty" : "Ready");
    });
    app.answerCatalog(catalogOf({{"2.1.1"}, {"2.1.0"}}));
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_EQ(seen, QStringList({"Ready"}));
    // The first key in the catalog's order is chosen.
    EXPECT_EQ(app.screen().selectedVersion(), "2.1.1");
}

TEST(MainScreen, ThePanelFadesOutWhenTheChosenKeyStopsNamingAnEntry) {
    // The false third field gives "beta" no entry, so choosing it leaves nothing for the panel to
    // show.
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"beta", "3", false}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    QQuickItem* panel = app.find("detailsLoader");
    ASSERT_TRUE(ScreenHarness::isShown(app.find("detailsCard")));

    app.screen().chooseBuild("beta");
    // On its way out the panel is seen part-way faded, still showing its build.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->opacity() > 0 && panel->opacity() < 1; }))
        << "the panel never faded";
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
    // The card goes once the loader drops the faded panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.find("detailsCard") == nullptr; }))
        << "the panel never went";
    // Once faded out, the dropped panel is let go of.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // DetailsPanel objects are direct children of the screen while they live. An empty list
        // shows the faded panel was deleted, not kept.
        return app.screen().findChildren<DetailsPanel*>(Qt::FindDirectChildrenOnly).isEmpty();
    })) << "the dropped panel outlived its fade";

    // Back to a build with an entry: a new panel fades in.
    app.screen().chooseBuild("2.1.1");
    // The loader item stays across the change, so its opacity is read again for the fade-in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->opacity() > 0 && panel->opacity() < 1; }))
        << "the panel never faded in";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::isShown(app.find("detailsCard")); }));
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
}

TEST(MainScreen, ReadyShowsTheTitleThePickerButtonAndTheFirstBuildsDetails) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"2.1.0"}, {"2.0.5"}})});
    ASSERT_TRUE(app.waitUntilLoaded());

    EXPECT_TRUE(app.screen().ready());
    EXPECT_EQ(textOf(app.find("title")), "OrviHelper");
    QQuickItem* picker = app.find("pickerButton");
    EXPECT_TRUE(ScreenHarness::isShown(picker));
    EXPECT_EQ(textOf(picker), "2.1.1");
    EXPECT_FALSE(app.find("noVersionsMessage")->isVisible());

    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");
    // The changelog text is a newline, the heading, a blank line, then the catalog's text and a
    // final newline.
    EXPECT_EQ(textOf(app.find("detailsChangelog")), "\nChangelog\n\nChanges in 2.1.1\n");
    EXPECT_EQ(textOf(app.find("detailsSize")), "Download Size: 1 MB");
    // The window opens phone-sized: 390 x 844.
    QQuickItem* box = app.find("changelogBox");
    ASSERT_NE(box, nullptr);
    // At 390 wide the box is 290 and the column 260. At 500 wide in the next test they are 400 and
    // 370, so both keep the same offsets from the window width (100 and 130). The heights, 211 and
    // 250, are a quarter of 844 and 1000.
    EXPECT_DOUBLE_EQ(box->width(), 290);
    EXPECT_DOUBLE_EQ(box->height(), 211);
    EXPECT_DOUBLE_EQ(app.find("contentColumn")->width(), 260);
    EXPECT_TRUE(ScreenHarness::isShown(app.find("installButton")));
    // "helperver" 3 is this helper's own version: no alert over the first screen.
    EXPECT_FALSE(app.screen().details()->showAlert());
    app.screenshot("ready");
}

TEST(MainScreen, PanelSizesFollowTheWindow) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    app.window().resize(500, 1000);
    QQuickItem* box = app.find("changelogBox");
    ASSERT_NE(box, nullptr);
    // Layout follows the resize later, so the width is waited on before the other sizes are read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->width() == 400; }));
    EXPECT_DOUBLE_EQ(box->height(), 250);
    EXPECT_DOUBLE_EQ(app.find("contentColumn")->width(), 370);
}

TEST(MainScreen, AnEmptyOrderShowsNoVersionsAvailableAndNoPickerButton) {
    ScreenHarness app({.catalog = catalogOf({})});
    ASSERT_TRUE(app.waitUntilLoaded());

    EXPECT_TRUE(app.screen().empty());
    EXPECT_TRUE(ScreenHarness::isShown(app.find("title")));
    QQuickItem* message = app.find("noVersionsMessage");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::isShown(message); }));
    EXPECT_EQ(textOf(message), "No versions available");
    EXPECT_FALSE(app.find("pickerButton")->isVisible());
    // With no builds, no details card is made at all.
    EXPECT_EQ(app.find("detailsCard"), nullptr);
    app.screenshot("empty");
}

TEST(MainScreen, AFirstKeyWithoutAnEntryShowsTheButtonWithoutAPanel) {
    // The first key has no entry. The button still names it, but no panel or details object
    // exists.
    ScreenHarness app({.catalog = catalogOf({{"2.1.1", "3", false}, {"2.1.0"}})});
    ASSERT_TRUE(app.waitUntilLoaded());

    EXPECT_EQ(textOf(app.find("pickerButton")), "2.1.1");
    EXPECT_EQ(app.screen().details(), nullptr);
    EXPECT_EQ(app.find("detailsCard"), nullptr);
}

TEST(MainScreen, CatalogTextIsShownAsWrittenNotAsMarkup) {
    ScreenHarness app({.catalog = catalogOf({{"<b>2.1</b>.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());

    // The button's text item is checked, not the button, because the text format belongs to the
    // label.
    QQuickItem* label = app.find("pickerButton")->property("contentItem").value<QQuickItem*>();
    EXPECT_EQ(textOf(label), "<b>2.1</b>.1");
    EXPECT_EQ(label->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia <b>2.1</b>.1");
    EXPECT_EQ(app.find("detailsTitle")->property("textFormat").toInt(), 0);
}

TEST(MainScreen, TheBackgroundAnimatesOnlyWhileTheWindowIsShown) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    // The qobject_cast yields null if the background is another type, which the assert catches.
    auto* background = qobject_cast<AnimatedGradientView*>(app.find("background"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->blobColors().size(), 2);
    EXPECT_EQ(background->highlightColors().size(), 2);
    EXPECT_DOUBLE_EQ(background->speed(), 0.3);
    EXPECT_DOUBLE_EQ(background->blur(), 0.75);
    EXPECT_TRUE(background->animating());

    // Hiding and showing the real window toggles animating, waited on each way.
    app.window().hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !background->animating(); }));
    app.window().show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return background->animating(); }));
}

TEST(MainScreen, TheNewestBuildsShownAtReadyBecomeKnown) {
    QTemporaryDir state;
    // The file lives in a temporary folder that is removed when the test ends.
    const KnownBuildsFile file(state.path().toStdString());
    ScreenHarness app({});
    // The recorder is attached before the first answer, so the builds shown on reaching Ready are
    // recorded.
    app.screen().recordShownBuilds(std::make_shared<ShownBuildsRecorder>(file));
    // The file is opened afresh on each call, so the check reads what is on disk. A failed open
    // counts as not known.
    const auto knows = [&](BuildKind kind, const std::string& key) {
        std::string error;
        auto change = file.open(&error);
        return change && change->builds().knows(kind, key);
    };
    app.answerCatalog(catalogOf({{"2.2.0-nightly-4"}, {"2.1.1"}, {"2.1.0"}}));
    ASSERT_TRUE(app.waitUntilLoaded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return knows(BuildKind::Release, "2.1.1"); }))
        << "the release shown never became known";
    // The newest nightly is recorded alongside the newest release.
    EXPECT_TRUE(knows(BuildKind::Nightly, "2.2.0-nightly-4"));

    // A refresh that brings a newer build while the window is Ready.
    app.serveCatalog(catalogOf({{"2.1.2"}, {"2.1.1"}}));
    app.screen().refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return knows(BuildKind::Release, "2.1.2"); }))
        << "the refreshed release never became known";
}

}  // namespace
}  // namespace orvalia::testing

// The plain runner installs no translations, so the English texts in these tests apply.
int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
