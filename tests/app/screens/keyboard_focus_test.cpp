// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The keyboard on the main screen: the focus ring's contrast, the changelog box as a Tab stop
// that scrolls, the column scrolling to the focused control, and the focus moving on when the
// focused control goes away.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "catalog/catalog_cache.h"
#include "catalogs.h"
#include "screen_harness.h"
#include "screen_test_main.h"

namespace orvalia::testing {
namespace {

// Screenshots at twice the scale get a name of their own.
QString shotName(const QString& name) {
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    return scale.isEmpty() || scale == "1" ? name : name + QStringLiteral("@") + scale + "x";
}

// A property of the item's Accessible attached object: what screen readers are told.
QVariant accessible(const QObject* item, const char* property) {
    for (const QObject* child : item->children()) {
        if (QString(child->metaObject()->className()).contains("QQuickAccessibleAttached")) {
            return child->property(property);
        }
    }
    return {};
}

QString accessibleName(const QObject* item) {
    return accessible(item, "name").toString();
}

int accessibleRole(const QObject* item) {
    const QVariant role = accessible(item, "role");
    return role.isValid() ? role.toInt() : -1;
}

// Tab until the item has focus; false if it never gets it within a round of the window.
bool tabTo(ScreenHarness& app, const QQuickItem* item) {
    for (int i = 0; i < 8 && !item->hasActiveFocus(); ++i) {
        app.key(Qt::Key_Tab);
    }
    return item->hasActiveFocus();
}

double luminance(QColor colour) {
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The light or dark desktop palette while it lives.
class Palette {
public:
    explicit Palette(bool dark) : saved_(QGuiApplication::palette()) {
        QPalette palette = saved_;
        const QColor window = dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEF, 0xEF, 0xEF);
        const QColor text = dark ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x00, 0x00, 0x00);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Window, window);
            palette.setColor(group, QPalette::WindowText, text);
        }
        QGuiApplication::setPalette(palette);
    }
    ~Palette() { QGuiApplication::setPalette(saved_); }
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;

private:
    QPalette saved_;
};

// The ring is two colours far apart (the text colour outside, the window's inside), so one of
// them stands out against whatever lies next to it; measured on screen at the ring's left edge,
// next to each button's fill, in the light and the dark appearance.
TEST(FocusRing, StandsOutNextToEveryButtonInBothAppearances) {
    for (const bool dark : {false, true}) {
        const Palette palette(dark);
        ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
        ASSERT_TRUE(app.waitUntilLoaded());
        for (const char* name : {"pickerButton", "installButton"}) {
            const std::string what = std::string(name) + (dark ? ", dark" : ", light");
            QQuickItem* button = app.find(name);
            ASSERT_TRUE(tabTo(app, button)) << what;
            ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(button); }))
                << what;
            // A window taller than the screen scrolls to the focused button: measured at rest.
            ASSERT_TRUE(ScreenHarness::waitUntilStill(button)) << what;
            const auto* mark = button->findChild<QQuickItem*>("focusMark");
            const QImage image = app.window().grabWindow();
            const double scale = image.devicePixelRatio();
            const QPointF edge = mark->mapToScene(QPointF(0, mark->height() / 2));
            auto at = [&](double dx) {
                return image.pixelColor(QPoint(static_cast<int>((edge.x() + dx) * scale),
                                               static_cast<int>(edge.y() * scale)));
            };
            const QColor ring = at(1);
            const QColor halo = at(2.5);
            const QColor fill = at(6);  // the button's own fill, inside the ring
            EXPECT_GE(contrast(ring, halo), 9.0) << what << ": ring " << ring.name().toStdString()
                                                 << ", inner line " << halo.name().toStdString();
            EXPECT_GE(std::max(contrast(ring, fill), contrast(halo, fill)), 3.0)
                << what << ": fill " << fill.name().toStdString();
            app.screenshot(
                shotName(QStringLiteral("focus-ring-%1-%2")
                             .arg(QString::fromLatin1(name),
                                  dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
    }
}

std::string longChangelog() {
    std::string text = "Changelog\n";
    for (int line = 1; line <= 40; ++line) {
        text += "- Change number " + std::to_string(line) + "\n";
    }
    return text;
}

// A changelog longer than its box: a Tab stop between the picker button and "Install", with
// its mark and a name, read a line at a time (a screen reader speaks each line the focus moves
// to): the keys move from line to line, a page at a time and to either end, the box scrolling
// along.
TEST(ChangelogBox, ALongChangelogIsATabStopReadLineByLine) {
    ScreenHarness app({.catalog = catalogOf({{.key = "2.1.1", .changelog = longChangelog()}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    QQuickItem* picker = app.find("pickerButton");
    QQuickItem* scroller = app.find("changelogScroller");
    QQuickItem* changelog = app.find("detailsChangelog");
    QQuickItem* install = app.find("installButton");
    ASSERT_TRUE(tabTo(app, picker));
    app.key(Qt::Key_Tab);
    ASSERT_TRUE(changelog->hasActiveFocus()) << "Tab went from the picker button past the box";
    EXPECT_TRUE(app.find("changelogBox")->findChild<QQuickItem*>("focusMark")->isVisible());
    EXPECT_EQ(accessibleName(changelog), "Changelog of Orvalia 2.1.1");
    EXPECT_EQ(accessibleRole(changelog), QAccessible::List);
    app.screenshot(shotName("changelog-focused"));

    const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
    ASSERT_GT(bottom, 2 * scroller->height()) << "the changelog is not long enough for this test";
    const auto line = [&] { return textOf(app.window().activeFocusItem()); };
    const auto lineInView = [&] {
        const QQuickItem* at = app.window().activeFocusItem();
        const QRectF place = at->mapRectToItem(scroller, QRectF(0, 0, at->width(), at->height()));
        return place.top() >= 0 && place.bottom() <= scroller->height();
    };
    // Each key: the line it moves to (empty: another line than before), and where the box must
    // have scrolled to (-1: anywhere that shows the line).
    const struct {
        Qt::Key key;
        QString line;
        double contentY;
    } steps[] = {
        {Qt::Key_Up, "Changelog", 0},  // the panel's heading, then the catalog's own
        {Qt::Key_Down, "Changelog", 0},
        {Qt::Key_Down, "- Change number 1", 0},
        {Qt::Key_PageDown, "", -1},
        {Qt::Key_End, "- Change number 40", bottom},
        {Qt::Key_Down, "- Change number 40", bottom},
        {Qt::Key_PageUp, "", -1},
        {Qt::Key_Home, "Changelog", 0},
    };
    for (const auto& step : steps) {
        const QString before = line();
        app.key(step.key);
        const std::string after = "after " + QKeySequence(step.key).toString().toStdString();
        if (step.line.isEmpty()) {
            EXPECT_NE(line(), before) << after;
        } else {
            EXPECT_EQ(line(), step.line) << after;
        }
        if (step.contentY >= 0) {
            EXPECT_NEAR(scroller->property("contentY").toDouble(), step.contentY, 0.5) << after;
        }
        EXPECT_TRUE(lineInView()) << after;
    }
    app.key(Qt::Key_End);
    app.screenshot(shotName("changelog-scrolled-to-the-end"));

    app.key(Qt::Key_Tab);
    EXPECT_TRUE(install->hasActiveFocus());
    app.key(Qt::Key_Backtab);
    EXPECT_TRUE(changelog->hasActiveFocus());
    EXPECT_EQ(line(), "- Change number 40");
}

// A changelog the box shows whole leaves the box out of the Tab order.
TEST(ChangelogBox, AShortChangelogIsNoTabStop) {
    ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(tabTo(app, app.find("pickerButton")));
    app.key(Qt::Key_Tab);
    EXPECT_TRUE(app.find("installButton")->hasActiveFocus());
}

const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>";

void cacheCatalog(const std::string& body) {
    std::error_code ignored;
    std::filesystem::remove_all(CatalogCache::defaultFolder(), ignored);
    CatalogCache cache(CatalogCache::defaultFolder(), std::size_t{1} << 20);
    ASSERT_TRUE(cache.store(CachedCatalog{.body = body,
                                          .signature = std::nullopt,
                                          .etag = "\"old\"",
                                          .lastModified = std::nullopt,
                                          .arrived = std::chrono::system_clock::now()}));
}

// The control is inside the window whole, its focus ring included.
bool wholeInWindow(const QQuickItem* item) {
    const QRectF place =
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-3, -3, 3, 3);
    return QRectF(0, 0, item->window()->width(), item->window()->height()).contains(place);
}

// On a window lower than the main screen's column, the column scrolls to each control that Tab
// or Shift+Tab moves to.
TEST(ShortWindow, TheColumnScrollsToTheFocusedControl) {
    // The kept catalog's note makes the column taller than the window.
    cacheCatalog(catalogOf({{.key = "2.1.1", .changelog = longChangelog()}}));
    ScreenHarness app({.catalog = kErrorPage, .status = 404, .cache = true});
    ASSERT_TRUE(app.waitUntilLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.screen().showingCachedCatalog(); }));
    app.window().resize(390, 480);
    QQuickItem* scroller = app.find("mainScroller");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroller->height() == 480; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.settled(); }));
    ASSERT_GT(scroller->property("contentHeight").toDouble(), 480)
        << "the column fits the window: nothing to scroll";
    QQuickItem* picker = app.find("pickerButton");
    QQuickItem* box = app.find("changelogBox");
    QQuickItem* install = app.find("installButton");
    ASSERT_TRUE(wholeInWindow(picker));
    ASSERT_FALSE(wholeInWindow(install)) << "Install fits the window: nothing to scroll";

    ASSERT_TRUE(tabTo(app, picker));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeInWindow(picker); }));
    QQuickItem* changelog = app.find("detailsChangelog");
    QQuickItem* tryAgain = app.find("cachedTryAgainButton");
    const struct {
        Qt::Key key;
        QQuickItem* focused;
        QQuickItem* shown;  // what must be in view whole
    } steps[] = {
        {Qt::Key_Tab, changelog, box},
        {Qt::Key_Tab, install, install},
        {Qt::Key_Backtab, changelog, box},
        {Qt::Key_Backtab, picker, picker},
        {Qt::Key_Backtab, tryAgain, tryAgain},
        {Qt::Key_Backtab, install, install},  // round the end
    };
    for (const auto& step : steps) {
        app.key(step.key);
        ASSERT_TRUE(step.focused->hasActiveFocus()) << step.focused->objectName().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return wholeInWindow(step.shown); }))
            << step.shown->objectName().toStdString() << " stayed out of view";
    }
    app.screenshot(shotName("short-window-install-focused"));
}

// The sheet's list, scrolled away from its current row (as by the mouse wheel), brings that row
// back into view when Tab returns to the list.
TEST(ShortWindow, TheSheetsListShowsItsCurrentRowWhenTabReachesIt) {
    std::vector<TestBuild> builds;
    for (int i = 0; i < 30; ++i) {
        builds.push_back({"4.2." + std::to_string(i)});
    }
    ScreenHarness app({.catalog = catalogOf(builds)});
    ASSERT_TRUE(app.waitUntilLoaded());
    app.window().resize(390, 480);
    QQuickItem* picker = app.find("pickerButton");
    ASSERT_TRUE(tabTo(app, picker));
    app.key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); }));
    QQuickItem* list = app.find("pickerList");
    ASSERT_TRUE(list->hasActiveFocus());
    // The chosen build's group opens with the sheet, on the chosen build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() > 30; }));

    const auto currentRowInView = [&] {
        const QQuickItem* row = list->property("currentItem").value<QQuickItem*>();
        if (row == nullptr) {
            return false;
        }
        const QRectF place = row->mapRectToItem(list, QRectF(0, 0, row->width(), row->height()));
        return place.top() >= 0 && place.bottom() <= list->height();
    };
    ASSERT_TRUE(currentRowInView());
    // A finger or the mouse scrolls the list far down.
    for (int i = 0; i < 4 && currentRowInView(); ++i) {
        app.drag(list, -150);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }));
    }
    ASSERT_FALSE(currentRowInView()) << "the list never scrolled away from its current row";

    QQuickItem* refresh = app.find("refreshButton");
    ASSERT_TRUE(tabTo(app, refresh));
    ASSERT_TRUE(tabTo(app, list));
    EXPECT_TRUE(QTest::qWaitFor(currentRowInView)) << "the current row stayed out of view";
    app.screenshot(shotName("short-window-sheet-list-focused"));
}

// "Try again", pressed from the keyboard, goes once the catalog is in (the kept catalog's note,
// or the first screen's reason under the loading message): the focus goes on to the picker
// button, with its ring, and the keys carry on from there.
TEST(FocusMovesOn, FromTryAgainToThePickerButtonWhenTheCatalogArrives) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "over the kept catalog" : "on the first screen");
        if (kept) {
            cacheCatalog(catalogOf({{"2.0.5"}}));
        } else {
            std::error_code ignored;
            std::filesystem::remove_all(CatalogCache::defaultFolder(), ignored);
        }
        ScreenHarness app({.catalog = kErrorPage, .status = 404, .cache = true});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return app.screen().loadProblem() != MainScreen::Problem::None &&
                       !app.screen().retrying();
            },
            10000))
            << "the failed load was never reported";
        QQuickItem* tryAgain = app.find(kept ? "cachedTryAgainButton" : "tryAgainButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::isShown(tryAgain); }));
        ASSERT_TRUE(tabTo(app, tryAgain));

        app.serveCatalog(catalogOf({{"2.1.1"}}));
        app.key(Qt::Key_Return);
        QQuickItem* picker = app.find("pickerButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(picker) == "2.1.1"; }))
            << "the fresh catalog never came";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tryAgain->isVisible(); }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ScreenHarness::focusMarkShown(picker); }))
            << "the focus did not go on to the picker button";
        app.screenshot(shotName(kept ? QStringLiteral("focus-after-try-again-kept")
                                     : QStringLiteral("focus-after-try-again-first")));
        app.key(Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); }))
            << "Return on the picker button opened no sheet";
    }
}

// The Notifications screen from the keyboard, in the light and the dark appearance: the
// picker's row opens it with the first switch focused and ringed; Space turns a switch over;
// Tab passes over the nightly switch while "New builds" is off; Escape goes back to the list.
// Each switch has a name and a description for screen readers.
TEST(NotificationsScreen, TheKeyboardReachesAndTurnsEachSwitch) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Palette palette(dark);
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/org.orvalia.Helper.ini");
        ScreenHarness app({.catalog = catalogOf({{"2.1.1"}})});
        ASSERT_TRUE(app.waitUntilLoaded());
        ASSERT_TRUE(tabTo(app, app.find("pickerButton")));
        app.key(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.sheetOpen(); }));
        QQuickItem* list = app.find("pickerList");
        const auto currentLabel = [&] {
            const auto* row = list->property("currentItem").value<QQuickItem*>();
            return row == nullptr ? QString() : row->property("label").toString();
        };
        for (int i = 0; i < 12 && currentLabel() != "Notifications"; ++i) {
            app.key(Qt::Key_Down);
        }
        ASSERT_EQ(currentLabel(), "Notifications");
        app.key(Qt::Key_Return);

        QQuickItem* newBuilds = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            newBuilds = app.find("newBuildsSwitch");
            return ScreenHarness::focusMarkShown(newBuilds);
        })) << "the first switch never had the focus with its ring";
        QQuickItem* nightly = app.find("nightlyBuildsSwitch");
        EXPECT_EQ(accessibleName(newBuilds), "New builds");
        EXPECT_EQ(accessible(newBuilds, "description").toString(),
                  textOf(app.find("newBuildsExplanation")));
        EXPECT_EQ(accessibleName(nightly), "Nightly builds");
        EXPECT_EQ(accessible(nightly, "description").toString(),
                  textOf(app.find("nightlyBuildsExplanation")));
        QQuickItem* stack = app.find("sheetStack");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }));
        app.screenshot(
            shotName(QStringLiteral("notifications-keyboard-%1").arg(dark ? "dark" : "light")));

        app.key(Qt::Key_Space);
        EXPECT_FALSE(newBuilds->property("checked").toBool());
        EXPECT_FALSE(tabTo(app, nightly)) << "Tab reached the nightly switch with the news off";
        ASSERT_TRUE(tabTo(app, newBuilds));
        app.key(Qt::Key_Space);
        EXPECT_TRUE(newBuilds->property("checked").toBool());
        app.key(Qt::Key_Tab);
        EXPECT_TRUE(ScreenHarness::focusMarkShown(nightly)) << "Tab went past the nightly switch";
        app.key(Qt::Key_Space);
        EXPECT_TRUE(nightly->property("checked").toBool());
        ASSERT_TRUE(ScreenHarness::waitUntilStill(nightly->findChild<QQuickItem*>("switchKnob")));
        app.screenshot(shotName(
            QStringLiteral("notifications-keyboard-nightly-%1").arg(dark ? "dark" : "light")));

        app.key(Qt::Key_Escape);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return textOf(app.find("sheetTitle")) == "VozevivIzoduv"; }));
        EXPECT_TRUE(app.sheetOpen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->hasActiveFocus(); }));
    }
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTestsWithPrivateFolders(argc, argv, "orvalia-focus");
}
