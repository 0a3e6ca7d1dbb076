// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The version picker sheet in a real window: groups and rows, choosing, closing, refreshing, the
// About screens and the keyboard.
#include <gtest/gtest.h>

#include <QFont>
#include <QPointer>
#include <QTest>

#include <optional>

#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

using Texts = std::vector<std::string>;

// The keys whose filing the sheet must get right.
const std::vector<TestBuild> kEdgeCaseBuilds = {
    {"2.1.1"}, {"2.1.0"}, {"2.0.5"}, {"2.1.0-nightly-3"}, {"5"}, {"1.3-Nightly"},
};

class PickerSheet : public ::testing::Test {
protected:
    // Every test in this fixture is served the edge-case catalog from the start, so the server
    // answers at once and never holds the catalog back.
    PickerSheet() : app({.catalog = catalogOf(kEdgeCaseBuilds)}) {}

    // A failed ASSERT here stops the test before its body runs, so each test starts loaded and
    // with the sheet open and focused.
    void SetUp() override {
        ASSERT_TRUE(app.waitUntilLoaded());
        ASSERT_TRUE(app.openSheet());
    }

    // Clicks a group header only when it is closed, because clicking an open group closes it (as
    // the last step of OpenGroupsHoldTheirBuildsInCatalogOrder shows). An ASSERT failing here
    // returns only from this helper, not from the test.
    void openGroup(const QString& label) {
        QQuickItem* group = app.waitForSheetRow(label);
        ASSERT_NE(group, nullptr) << label.toStdString();
        if (group->property("expanded").toBool()) {
            return;  // the chosen build's group opens with the sheet
        }
        app.click(group);
        // The row is looked up afresh on each poll rather than reusing `group`.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app.sheetRow(label)->property("expanded").toBool(); }));
    }

    // Empty when no item of that name exists, since textOf gives an empty string for null.
    QString sheetTitle() { return textOf(app.find("sheetTitle")); }
    // Read from the content view's state, not from the rows, so it holds every group whether or
    // not it is open.
    Texts groups() { return app.screen().contentView().state().orderedGroups(); }

    ScreenHarness app;
};

// "2.1.1" and "2.1.0" file under "2.1", "2.0.5" under "2.0", and "1.3-Nightly" is its own group.
// "2.1.0-nightly-3" goes under the single "nightly" group, and "5" is in none.
TEST_F(PickerSheet, ListsReleaseGroupsNightliesAndAboutWithOnlyTheChosenBuildsGroupOpen) {
    EXPECT_EQ(groups(), (Texts{"2.1", "2.0", "1.3-Nightly"}));
    EXPECT_EQ(sheetTitle(), "VozevivIzoduv");
    // Each group row reads "Orvalia <group>.x". Only 2.1.x shows its builds, because 2.1.1, the
    // first key, is the chosen build.
    EXPECT_EQ(app.sheetRowLabels(),
              QStringList({"Releases", "Orvalia 2.1.x", "Orvalia 2.1.1", "Orvalia 2.1.0",
                           "Orvalia 2.0.x", "Orvalia 1.3-Nightly.x", "Nightly Builds", "nightly",
                           "About", "Device", "Credits", "Notifications"}));
    // Opening the sheet hands keyboard focus to the list.
    EXPECT_TRUE(app.find("pickerList")->hasActiveFocus());
    EXPECT_TRUE(app.sheetRow("Orvalia 2.1.1")->property("chosen").toBool());
    EXPECT_FALSE(app.sheetRow("Orvalia 2.1.0")->property("chosen").toBool());
    // The headers are drawn as written, not in capitals.
    for (const QString label : {"Releases", "Nightly Builds", "About"}) {
        QQuickItem* header = app.sheetRow(label)->findChild<QQuickItem*>("sectionHeader");
        ASSERT_NE(header, nullptr) << label.toStdString();
        EXPECT_TRUE(header->isVisible());
        EXPECT_EQ(textOf(header), label);
        // MixedCase means the font forces no capitals onto the header text.
        EXPECT_EQ(header->property("font").value<QFont>().capitalization(), QFont::MixedCase);
    }
    app.screenshot("sheet-closed-groups");
}

// openGroup leaves 2.1.x alone because it is already open. The other three are clicked open in
// turn.
TEST_F(PickerSheet, OpenGroupsHoldTheirBuildsInCatalogOrder) {
    openGroup("Orvalia 2.1.x");
    openGroup("Orvalia 2.0.x");
    openGroup("Orvalia 1.3-Nightly.x");
    openGroup("nightly");

    const QStringList expected = {"Releases",
                                  "Orvalia 2.1.x",
                                  "Orvalia 2.1.1",
                                  "Orvalia 2.1.0",
                                  "Orvalia 2.0.x",
                                  "Orvalia 2.0.5",
                                  "Orvalia 1.3-Nightly.x",
                                  "Orvalia 1.3-Nightly",
                                  "Nightly Builds",
                                  "nightly",
                                  "Orvalia 2.1.0-nightly-3",
                                  "About",
                                  "Device",
                                  "Credits",
                                  "Notifications"};
    // The wait allows for delegates that are made after the expansion. On failure the message
    // prints the labels actually shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetRowLabels() == expected; }))
        << app.sheetRowLabels().join(", ").toStdString();
    // "5" has no dot and is no nightly: it is listed nowhere.
    EXPECT_EQ(app.sheetRow("Orvalia 5"), nullptr);
    app.screenshot("sheet-open-groups");

    // Closing an open group removes its builds from the list.
    app.click(app.waitForSheetRow("Orvalia 2.1.x"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetRow("Orvalia 2.1.1") == nullptr; }));
}

TEST_F(PickerSheet, ChoosingABuildClosesTheSheetAndSwitchesThePanel) {
    openGroup("Orvalia 2.0.x");
    // The build is picked by mouse. The keyboard pick in
    // TheKeyboardMovesOverRowsOpensGroupsAndPicksBuilds is the case that must show the mark.
    app.click(app.waitForSheetRow("Orvalia 2.0.5"));
    // Clicks leave no focus mark behind.
    QQuickItem* picker = app.find("pickerButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    EXPECT_FALSE(picker->findChild<QQuickItem*>("focusMark")->isVisible());

    EXPECT_EQ(app.screen().selectedVersion(), "2.0.5");
    // The screen's own flag for the sheet drops along with the sheet itself.
    EXPECT_FALSE(app.screen().showmysheet());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    // The picker button's text follows the selection.
    EXPECT_EQ(textOf(app.find("pickerButton")), "2.0.5");
    // The details panel switches to the picked build once the sheet has gone.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return textOf(app.find("detailsTitle")) == "Orvalia 2.0.5"; }));
    EXPECT_EQ(textOf(app.find("detailsSize")), "Download Size: 3 MB");
    EXPECT_FALSE(app.screen().details()->showAlert());
}

TEST_F(PickerSheet, EscapeClosesTheSheetAndKeepsTheSelection) {
    // With focus on the list, Escape closes the whole sheet, and the selection stays on the first
    // key.
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    EXPECT_FALSE(app.screen().showmysheet());
    EXPECT_EQ(app.screen().selectedVersion(), "2.1.1");
}

TEST_F(PickerSheet, SwipingTheSheetDownClosesItAndKeepsTheSelection) {
    openGroup("Orvalia 2.0.x");
    // Drags 500 px down from the navigation bar's centre in twelve steps (see
    // ScreenHarness::drag).
    app.drag(app.find("navigationBar"), 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.screen().showmysheet(); }));
    EXPECT_FALSE(app.sheetOpen());
    EXPECT_EQ(app.screen().selectedVersion(), "2.1.1");
    EXPECT_EQ(textOf(app.find("detailsTitle")), "Orvalia 2.1.1");

    // It opens again with only the chosen build's group open.
    ASSERT_TRUE(app.openSheet());
    // Group expansion is not kept across openings: 2.0.x, opened before the swipe, comes back
    // closed.
    EXPECT_TRUE(app.sheetRow("Orvalia 2.1.x")->property("expanded").toBool());
    EXPECT_FALSE(app.sheetRow("Orvalia 2.0.x")->property("expanded").toBool());
}

TEST_F(PickerSheet, RefreshAfterChoosingReturnsToTheFirstKeyAndRegroupsWithTheSheetOpen) {
    openGroup("Orvalia 2.0.x");
    app.click(app.waitForSheetRow("Orvalia 2.0.5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    ASSERT_TRUE(app.openSheet());

    // Later catalog requests get this new body. The first catalog has already been read at load.
    app.serveCatalog(catalogOf({{"3.0.0"}, {"2.1.1"}, {"3.0.1-nightly-1"}}));
    app.click(app.find("refreshButton"));

    // 2.0.5 is gone from the new catalog, and the selection lands on the new first key, 3.0.0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.screen().selectedVersion() == "3.0.0"; }));
    EXPECT_EQ(groups(), (Texts{"3.0", "2.1"}));
    EXPECT_TRUE(app.sheetOpen());
    EXPECT_TRUE(app.screen().showmysheet());
    // After the regroup no group is open, and "3.0.1-nightly-1" sits under the closed "nightly"
    // group.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return app.sheetRowLabels() ==
               QStringList({"Releases", "Orvalia 3.0.x", "Orvalia 2.1.x", "Nightly Builds",
                            "nightly", "About", "Device", "Credits", "Notifications"});
    }));
    // One request at load and one for the refresh.
    EXPECT_EQ(app.server().requestCount(kCatalogPath), 2);
    EXPECT_EQ(textOf(app.find("pickerButton")), "3.0.0");
}

TEST_F(PickerSheet, ARefreshThatEmptiesTheCatalogTakesTheSheetAwayWithThePickerButton) {
    // An empty catalog leaves no build to choose, so the screen switches to its empty state.
    app.serveCatalog(catalogOf({}));
    app.click(app.find("refreshButton"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return app.screen().empty(); }));
    EXPECT_FALSE(app.screen().showmysheet());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); })) << "the sheet stayed open";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.find("pickerButton")->isVisible(); }));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ScreenHarness::isShown(app.find("noVersionsMessage")); }));
    // isShown also requires full opacity up the parent chain and an overlap with the window.
    EXPECT_FALSE(ScreenHarness::isShown(app.find("refreshButton")));
    app.screenshot("refreshed-to-empty");
}

TEST_F(PickerSheet, AboutLinksPushTheirScreensAndComingBackRegroups) {
    // Every link finds its screen, titled as the link. Back by the bar's button, or by Escape,
    // which leaves the pushed screen, not the sheet.
    const struct {
        QString link;
        bool byEscape;
    } links[] = {{"Device", false}, {"Credits", true}, {"Notifications", true}};
    for (const auto& [link, byEscape] : links) {
        app.click(app.waitForSheetRow(link));
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheetTitle() == link; }))
            << link.toStdString() << " pushed no screen of that title";
        EXPECT_TRUE(app.find("backButton")->isVisible());
        EXPECT_FALSE(app.find("refreshButton")->isVisible());

        // The groups are rebuilt when the list appears again.
        app.screen().contentView().state().setOrderedGroups({});
        if (byEscape) {
            app.key(Qt::Key_Escape);
        } else {
            app.click(app.find("backButton"));
        }
        // Coming back restores the sheet's own title, the one checked in the first test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheetTitle() == "VozevivIzoduv"; }))
            << "still on " << link.toStdString();
        EXPECT_TRUE(app.sheetOpen());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return groups() == Texts{"2.1", "2.0", "1.3-Nightly"};
        }));
    }

    // With no screen pushed, Escape now closes the sheet itself.
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
}

TEST_F(PickerSheet, TheKeyboardMovesOverRowsOpensGroupsAndPicksBuilds) {
    QQuickItem* list = app.find("pickerList");
    // The list's current index drives the keyboard movement checked below.
    auto current = [&] { return list->property("currentIndex").toInt(); };
    // Finds the made "pickerRow_" delegate whose index equals the current index. It gives an empty
    // string when that row has no delegate.
    auto currentLabel = [&] {
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (row->property("index").toInt() == current() &&
                row->objectName().startsWith("pickerRow_")) {
                return row->property("label").toString();
            }
        }
        return QString();
    };
    // The chosen build is current when the sheet opens, and its group is open.
    EXPECT_EQ(currentLabel(), "Orvalia 2.1.1");  // the chosen build, its group open
    app.key(Qt::Key_Up);
    EXPECT_EQ(currentLabel(), "Orvalia 2.1.x");
    app.key(Qt::Key_Up);
    // "Releases" is a header that cannot be current, so Up from the first group header stays put.
    EXPECT_EQ(currentLabel(), "Orvalia 2.1.x");  // the first row that can be pressed

    // Return on a group header toggles it: the first press closes 2.1.x, the second opens it
    // again.
    app.key(Qt::Key_Return);  // closes the group, and opens it again
    EXPECT_FALSE(app.sheetRow("Orvalia 2.1.x")->property("expanded").toBool());
    app.key(Qt::Key_Return);
    EXPECT_TRUE(app.sheetRow("Orvalia 2.1.x")->property("expanded").toBool());
    // From 2.1.x, two Downs pass 2.1.1 and land on 2.1.0.
    app.key(Qt::Key_Down);
    app.key(Qt::Key_Down);
    EXPECT_EQ(currentLabel(), "Orvalia 2.1.0");
    app.screenshot("sheet-keyboard");

    // Down past the last release group skips the "Nightly Builds" header.
    app.key(Qt::Key_Down);
    app.key(Qt::Key_Down);
    app.key(Qt::Key_Down);
    EXPECT_EQ(currentLabel(), "nightly");
    // Three Ups retrace the path back to 2.1.0.
    app.key(Qt::Key_Up);
    app.key(Qt::Key_Up);
    app.key(Qt::Key_Up);

    // Enter on a build row picks it, as a click does.
    app.key(Qt::Key_Enter);  // picks the build
    EXPECT_EQ(app.screen().selectedVersion(), "2.1.0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    // Focus is back on the picker button, with its mark: Space opens the sheet again.
    QQuickItem* picker = app.find("pickerButton");
    // Unlike a mouse pick, a keyboard pick shows the focus mark when focus returns to the button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(picker); }))
        << "the picker button never showed its focus mark after the pick";
    app.key(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); }));
}

TEST(PickerSheetControls, EveryControlSaysWhatItDoes) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(app.openSheet());
    // The Accessible attached object is a child of the item, found by its class name. An empty
    // string means the item has none.
    auto accessibleName = [](QObject* item) {
        for (QObject* child : item->children()) {
            if (QString(child->metaObject()->className()).contains("QQuickAccessibleAttached")) {
                return child->property("name").toString();
            }
        }
        return QString();
    };
    EXPECT_EQ(accessibleName(app.find("refreshButton")), "Refresh");
    // The button's spoken name carries the chosen version.
    EXPECT_EQ(accessibleName(app.find("pickerButton")), "Choose a build, 2.1.1 chosen");
    // The rows speak through the list's tree (the screen reader test reads them).
    EXPECT_EQ(accessibleName(app.find("pickerTree")), "Builds");
}

// Gives up after four Tabs, then the checks below report where focus ended.
TEST(PickerSheetKeyboard, TabReachesThePickerButtonAndEnterOpensTheSheet) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    QQuickItem* picker = app.find("pickerButton");
    for (int tab = 0; tab < 4 && !picker->hasActiveFocus(); ++tab) {
        app.key(Qt::Key_Tab);
    }
    EXPECT_TRUE(picker->hasActiveFocus());
    // visualFocus marks focus that came from the keyboard, which is what shows the focus mark.
    EXPECT_TRUE(picker->property("visualFocus").toBool());
    EXPECT_TRUE(ScreenHarness::focusMarkShown(picker)) << "the first Tab showed no focus mark";
    app.screenshot("focus-picker-button");
    app.key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); }));
    EXPECT_TRUE(app.find("pickerList")->hasActiveFocus());

    app.key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.sheetOpen(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(picker); }))
        << "the picker button never showed its focus mark after Escape";
    app.screenshot("focus-picker-button-after-escape");
    app.key(Qt::Key_Tab);
    // The next Tab may land on the install button or stay on the picker.
    EXPECT_TRUE(app.find("installButton")->hasActiveFocus() || picker->hasActiveFocus());
}

// The window comes up without the sheet; the first tap makes it and it slides in from there, and
// later taps open the same sheet.
TEST(PickerSheetMaking, TheFirstTapMakesTheSheetWhichOpensSlidingAndIsKept) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}, {"2.1.0"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    // The sheet and its list are made lazily, at the first tap, not with the window.
    EXPECT_EQ(app.sheet(), nullptr) << "the sheet was made with the window";
    EXPECT_EQ(app.find("pickerList"), nullptr) << "the sheet's list was made with the window";

    // The sheet as the presentation leaves it, before any frame: the views follow the state
    // before this handler runs.
    struct AtPresentation {
        bool made = false;
        bool shown = false;
        bool opened = false;
        // The -1 default makes a snapshot without a real position fail the check against 0.0.
        double position = -1;
        bool sliding = false;
    };
    std::optional<AtPresentation> seen;
    QObject watch;
    // The handler runs during the click, when showmysheet changes. Using `watch` as the context
    // object drops the connection when the test ends.
    QObject::connect(&app.screen(), &MainScreen::showmysheetChanged, &watch, [&] {
        QObject* sheet = app.sheet();
        // A closing sheet, or a missing one, records a default snapshot whose `made` is false.
        if (!app.screen().showmysheet() || sheet == nullptr) {
            seen = AtPresentation();
            return;
        }
        // The popup's enter transition; `running` true means the slide has begun.
        auto* enter = sheet->property("enter").value<QObject*>();
        seen = AtPresentation{.made = true,
                              .shown = sheet->property("visible").toBool(),
                              .opened = sheet->property("opened").toBool(),
                              .position = sheet->property("position").toDouble(),
                              .sliding = enter != nullptr && enter->property("running").toBool()};
    });

    QQuickItem* button = app.find("pickerButton");
    // An ASSERT failing here returns only from this lambda.
    const auto tapAndExpectTheSlideToStart = [&] {
        ASSERT_TRUE(ScreenHarness::waitUntilStill(button));
        seen.reset();
        app.click(button);
        // The mouse event is delivered synchronously, so the handler has already run by this
        // point.
        ASSERT_TRUE(seen.has_value()) << "the tap presented nothing";
        EXPECT_TRUE(seen->made) << "the tap made no sheet";
        EXPECT_TRUE(seen->shown);
        EXPECT_FALSE(seen->opened) << "the sheet showed without sliding in";
        // Position 0 is the very start of the slide-in.
        EXPECT_EQ(seen->position, 0.0);
        EXPECT_TRUE(seen->sliding) << "the sheet's slide never started";
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); })) << "the sheet never opened";
    };

    // Captures Qt messages from here to the end of the test, so the binding-loop check covers the
    // first making of the sheet.
    const MessageLog log;
    tapAndExpectTheSlideToStart();
    EXPECT_EQ(log.containing("Binding loop"), QStringList()) << "making the sheet looped";
    // QPointer turns null if this sheet is destroyed, which makes the identity check at the end
    // fail.
    const QPointer<QObject> first = app.sheet();
    EXPECT_TRUE(app.find("pickerList")->hasActiveFocus());
    app.key(Qt::Key_Escape);
    // The wait uses the first sheet's `visible` rather than `opened`, so it covers the end of the
    // closing slide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->property("visible").toBool(); }))
        << "the sheet never went away";
    EXPECT_FALSE(app.screen().showmysheet());

    tapAndExpectTheSlideToStart();
    EXPECT_EQ(app.sheet(), first.data()) << "the second tap made another sheet";
}

TEST(PickerSheetLarge, TenThousandBuildsMakeOnlyTheRowsInView) {
    std::vector<TestBuild> builds;
    for (int i = 0; i < 10000; ++i) {
        // Every key falls into the single group "4.2", which opens because its first build is
        // chosen.
        builds.push_back({"4.2." + std::to_string(i)});
    }
    ScreenHarness app({.catalog = catalogOf(builds)});
    ASSERT_TRUE(app.waitUntilLoaded());
    // The chosen build's group opens with the sheet.
    ASSERT_TRUE(app.openSheet());

    QQuickItem* list = app.find("pickerList");
    // 10000 builds plus 8 other rows: Releases, 4.2.x, Nightly Builds, nightly, About, Device,
    // Credits and Notifications.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 10000 + 8; }));
    // The content item's children are the delegates actually made. Fewer than 60 shows the list
    // makes rows only for what is in view.
    const auto made = list->property("contentItem").value<QQuickItem*>()->childItems().size();
    EXPECT_LT(made, 60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetRowLabels().contains("Orvalia 4.2.0"); }));
}

}  // namespace
}  // namespace orvalia::testing

// Setup and the run are left to runScreenTests.
int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
