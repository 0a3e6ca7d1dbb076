// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT

// Where the window opens: the rules on their own, and the app's real window on a screen smaller
// than its natural height (this test runs on a virtual 1024 x 600 display of its own).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/app_settings.h"
#include "app/app_shell.h"
#include "app/qt_main_thread.h"
#include "app/window_placement.h"
#include "catalog/loader.h"
#include "platform/http_client.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"

namespace orvalia {
namespace {

constexpr QSize kNatural(390, 844);
constexpr QSize kMinimum(320, 480);
const QRect kDesktop(0, 0, 1280, 1024);
const QRect kLaptop(0, 28, 1366, 740);  // 1366 x 768 under a 28-point top bar
const QRect kSecond(1280, 0, 1920, 1080);

// X11 tells the area its panels leave free; Wayland shows whole screens: 1366 x 768 and
// 1280 x 720.
const Desktop kX11Desktop{
    .availableAreas = {kDesktop}, .primaryArea = kDesktop, .tellsPositions = true};
const Desktop kX11Laptop{
    .availableAreas = {kLaptop}, .primaryArea = kLaptop, .tellsPositions = true};
const Desktop kX11TwoScreens{
    .availableAreas = {kDesktop, kSecond}, .primaryArea = kDesktop, .tellsPositions = true};
const Desktop kWaylandLaptop{.availableAreas = {QRect(0, 0, 1366, 768)},
                             .primaryArea = QRect(0, 0, 1366, 768),
                             .tellsPositions = false};
const Desktop kWaylandSmall{.availableAreas = {QRect(0, 0, 1280, 720)},
                            .primaryArea = QRect(0, 0, 1280, 720),
                            .tellsPositions = false};
const Desktop kWaylandDesktop{
    .availableAreas = {kDesktop}, .primaryArea = kDesktop, .tellsPositions = false};

std::optional<SavedPlace> kept(QRect geometry, bool maximized = false) {
    return SavedPlace{
        .size = geometry.size(), .position = geometry.topLeft(), .maximized = maximized};
}

std::optional<SavedPlace> keptSize(QSize size, bool maximized = false) {
    return SavedPlace{.size = size, .position = std::nullopt, .maximized = maximized};
}

TEST(PlaceWindow, KeepsTheLastPlaceWhereItStillFitsElseTheNaturalSizeCutToTheScreen) {
    const struct {
        const char* what;
        std::optional<SavedPlace> saved;
        Desktop desktop;
        QRect expected;
        bool positioned;
        bool maximized;
        // The size the window was cut from: stored while the window keeps the one it was given.
        QSize meant;
    } table[] = {
        {"first start, room enough",
         std::nullopt,
         kX11Desktop,
         {445, 90, 390, 844},
         false,
         false,
         kNatural},
        {"first start on a laptop",
         std::nullopt,
         kX11Laptop,
         {488, 28, 390, 740},
         false,
         false,
         kNatural},
        // Its panels unseen, an eighth of the screen's height is left to them.
        {"first start on Wayland, on a laptop's screen lower than the design",
         std::nullopt,
         kWaylandLaptop,
         {488, 0, 390, 672},
         false,
         false,
         kNatural},
        {"first start on Wayland, 1280 x 720",
         std::nullopt,
         kWaylandSmall,
         {445, 0, 390, 630},
         false,
         false,
         kNatural},
        {"last place fits",
         kept({100, 50, 420, 700}),
         kX11Desktop,
         {100, 50, 420, 700},
         true,
         false,
         {420, 700}},
        {"last place now too tall",
         kept({100, 50, 420, 900}),
         kX11Laptop,
         {100, 28, 420, 740},
         true,
         false,
         {420, 900}},
        {"last size larger than the screen, on Wayland",
         keptSize({420, 900}),
         kWaylandLaptop,
         {473, 0, 420, 672},
         false,
         false,
         {420, 900}},
        {"on Wayland, a position kept on X11 is passed over",
         kept({100, 50, 420, 700}),
         kWaylandDesktop,
         {430, 98, 420, 700},
         false,
         false,
         {420, 700}},
        {"last place on the second screen",
         kept({1500, 100, 390, 844}),
         kX11TwoScreens,
         {1500, 100, 390, 844},
         true,
         false,
         kNatural},
        {"second screen gone",
         kept({1500, 100, 390, 844}),
         kX11Desktop,
         {445, 90, 390, 844},
         false,
         false,
         kNatural},
        {"last place over the right edge",
         kept({1000, 100, 390, 600}),
         kX11Desktop,
         {890, 100, 390, 600},
         true,
         false,
         {390, 600}},
        {"stored size below the minimum",
         kept({10, 10, 100, 100}),
         kX11Desktop,
         {10, 10, 320, 480},
         true,
         false,
         kMinimum},
        {"stored nonsense",
         kept({10, 10, -5, 0}),
         kX11Desktop,
         {445, 90, 390, 844},
         false,
         false,
         kNatural},
        {"maximised when it closed",
         kept({100, 50, 420, 700}, true),
         kX11Desktop,
         {100, 50, 420, 700},
         true,
         true,
         {420, 700}},
        {"maximised on Wayland before any size was kept",
         keptSize(QSize(), true),
         kWaylandSmall,
         {445, 0, 390, 630},
         false,
         true,
         kNatural},
    };
    for (const auto& row : table) {
        const WindowPlace place = placeWindow(row.saved, kNatural, kMinimum, row.desktop);
        EXPECT_EQ(place.geometry, row.expected) << row.what;
        EXPECT_EQ(place.positioned, row.positioned) << row.what;
        EXPECT_EQ(place.maximized, row.maximized) << row.what;
        EXPECT_EQ(place.meant, row.meant) << row.what;
    }
}

// The app's window as main() opens it, over a loader whose requests simply fail.
class RealWindow : public ::testing::Test {
protected:
    void open() {
        placement = std::make_unique<WindowPlacement>(makeAppSettings(&anchor));
        const WindowPlace place = placement->initialPlace(kNatural, kMinimum);
        auto loader = std::make_shared<CatalogLoader>(makeCurlHttpClient({}),
                                                      std::make_shared<QtMainThread>(&anchor));
        shell = std::make_unique<AppShell>(
            ContentView(loader, "https://127.0.0.1:9/orvalia/vs.plist"), makeDesktopUrlOpener(),
            hostSystemInfo(), place.windowProperties());
        ASSERT_NE(shell->window(), nullptr);
        placement->follow(shell->window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()))
            << "the window never came on screen";
    }

    static QSettings settings() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QStringLiteral("org.orvalia.Helper"));
    }

    QObject anchor;
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<AppShell> shell;
};

TEST_F(RealWindow, OpensNoTallerThanTheScreenAndReopensWhereItWasClosed) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.height(), kNatural.height()) << "needs a screen lower than 844 points";

    settings().clear();
    open();
    QWindow* window = shell->window();
    EXPECT_EQ(window->width(), kNatural.width());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return window->frameGeometry().height() <= available.height();
    })) << "the window stayed "
        << window->frameGeometry().height() << " points tall on a screen " << available.height()
        << " points high";

    // Closed as the app cut it, the window keeps the size it was cut from, for a larger screen.
    window->close();
    shell.reset();
    // Kept where the README and the manual page say: $XDG_CONFIG_HOME/org.orvalia.Helper.ini.
    const QString kept = qEnvironmentVariable("XDG_CONFIG_HOME") + "/org.orvalia.Helper.ini";
    EXPECT_EQ(QSettings(kept, QSettings::IniFormat).value(QStringLiteral("window/size")).toSize(),
              kNatural)
        << "the natural size is not kept in " << kept.toStdString();

    open();
    window = shell->window();
    window->setGeometry(40, 30, 360, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(40, 30, 360, 500); }))
        << "the window never took its new place";
    window->close();
    shell.reset();

    open();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shell->window()->geometry() == QRect(40, 30, 360, 500);
    })) << "the window did not reopen where it was closed";
}

// The desktop's Quit shortcut closes the window the normal way: its place is kept as well.
TEST_F(RealWindow, CtrlQClosesTheWindowAndItsPlaceIsKept) {
    open();
    QWindow* window = shell->window();
    window->setGeometry(60, 40, 340, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(60, 40, 340, 480); }))
        << "the window never took its new place";
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }))
        << "Ctrl+Q never closed the window";
    shell.reset();

    open();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shell->window()->geometry() == QRect(60, 40, 340, 480);
    })) << "the window did not reopen where Ctrl+Q closed it";
}

// A maximised window keeps its size and position for when it is restored, and opens maximised.
TEST_F(RealWindow, AMaximisedWindowReopensMaximised) {
    settings().clear();
    open();
    QWindow* window = shell->window();
    window->setGeometry(70, 50, 350, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(70, 50, 350, 500); }))
        << "the window never took its new place";
    window->close();
    shell.reset();

    open();
    shell->window()->showMaximized();
    shell->window()->close();
    shell.reset();
    EXPECT_TRUE(settings().value(QStringLiteral("window/maximized")).toBool());
    EXPECT_EQ(settings().value(QStringLiteral("window/size")).toSize(), QSize(350, 500));

    open();
    EXPECT_TRUE(shell->window()->windowStates() & Qt::WindowMaximized)
        << "the window did not reopen maximised";
    shell->window()->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shell->window()->geometry() == QRect(70, 50, 350, 500);
    })) << "restored, the window did not have its kept place";
}

// Settings written by earlier versions, which kept the place under one key, are read, and
// rewritten as this version keeps them.
TEST_F(RealWindow, APlaceKeptByAnEarlierVersionIsReadAndRewritten) {
    settings().clear();
    settings().setValue(QStringLiteral("window/geometry"), QRect(50, 40, 350, 520));
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shell->window()->geometry() == QRect(50, 40, 350, 520);
    })) << "the window did not open at the place an earlier version kept";
    shell->window()->close();
    shell.reset();
    EXPECT_EQ(settings().value(QStringLiteral("window/size")).toSize(), QSize(350, 520));
    EXPECT_EQ(settings().value(QStringLiteral("window/position")).toPoint(), QPoint(50, 40));
    EXPECT_FALSE(settings().contains(QStringLiteral("window/geometry")));
}

// A later start or a launcher's activation brings a minimised window back, with the focus.
TEST_F(RealWindow, AMinimisedWindowComesBackWhenActivated) {
    open();
    QWindow* window = shell->window();
    window->showMinimized();
    ASSERT_TRUE(window->windowStates() & Qt::WindowMinimized);
    shell->activate({.activationToken = std::string(), .startupId = std::string()});
    EXPECT_FALSE(window->windowStates() & Qt::WindowMinimized) << "the window stayed minimised";
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "the window never took the focus";
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The settings go to a folder of the test's own, never the user's.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
