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

TEST(PlaceWindow, KeepsTheLastPlaceWhereItStillFitsElseTheNaturalSizeCutToTheScreen) {
    const struct {
        const char* what;
        std::optional<QRect> saved;
        QList<QRect> areas;
        QRect expected;
        bool positioned;
    } table[] = {
        {"first start, room enough", std::nullopt, {kDesktop}, {445, 90, 390, 844}, false},
        {"first start on a laptop", std::nullopt, {kLaptop}, {488, 28, 390, 740}, false},
        {"last place fits", QRect(100, 50, 420, 700), {kDesktop}, {100, 50, 420, 700}, true},
        {"last place now too tall", QRect(100, 50, 420, 900), {kLaptop}, {100, 28, 420, 740}, true},
        {"last place on the second screen",
         QRect(1500, 100, 390, 844),
         {kDesktop, kSecond},
         {1500, 100, 390, 844},
         true},
        {"second screen gone", QRect(1500, 100, 390, 844), {kDesktop}, {445, 90, 390, 844}, false},
        {"last place over the right edge",
         QRect(1000, 100, 390, 600),
         {kDesktop},
         {890, 100, 390, 600},
         true},
        {"stored size below the minimum",
         QRect(10, 10, 100, 100),
         {kDesktop},
         {10, 10, 320, 480},
         true},
        {"stored nonsense", QRect(10, 10, -5, 0), {kDesktop}, {445, 90, 390, 844}, false},
    };
    for (const auto& row : table) {
        const WindowPlace place =
            placeWindow(row.saved, kNatural, kMinimum, row.areas, row.areas.constFirst());
        EXPECT_EQ(place.geometry, row.expected) << row.what;
        EXPECT_EQ(place.positioned, row.positioned) << row.what;
    }
}

// The app's window as main() opens it, over a loader whose requests simply fail.
class RealWindow : public ::testing::Test {
protected:
    void open() {
        placement = std::make_unique<WindowPlacement>(makeAppSettings(&anchor));
        const WindowPlace place = placement->initialPlace(kNatural, kMinimum);
        QVariantMap properties{{QStringLiteral("width"), place.geometry.width()},
                               {QStringLiteral("height"), place.geometry.height()}};
        if (place.positioned) {
            properties.insert(QStringLiteral("x"), place.geometry.x());
            properties.insert(QStringLiteral("y"), place.geometry.y());
        }
        auto loader = std::make_shared<CatalogLoader>(makeCurlHttpClient({}),
                                                      std::make_shared<QtMainThread>(&anchor));
        shell =
            std::make_unique<AppShell>(ContentView(loader, "https://127.0.0.1:9/orvalia/vs.plist"),
                                       makeDesktopUrlOpener(), hostSystemInfo(), properties);
        ASSERT_NE(shell->window(), nullptr);
        placement->follow(shell->window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()))
            << "the window never came on screen";
    }

    QObject anchor;
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<AppShell> shell;
};

TEST_F(RealWindow, OpensNoTallerThanTheScreenAndReopensWhereItWasClosed) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.height(), kNatural.height()) << "needs a screen lower than 844 points";

    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("org.orvalia.Helper"))
        .clear();
    open();
    QWindow* window = shell->window();
    EXPECT_EQ(window->width(), kNatural.width());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return window->frameGeometry().height() <= available.height();
    })) << "the window stayed "
        << window->frameGeometry().height() << " points tall on a screen " << available.height()
        << " points high";

    window->setGeometry(40, 30, 360, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(40, 30, 360, 500); }))
        << "the window never took its new place";
    window->close();
    shell.reset();
    // Kept where the README and the manual page say: $XDG_CONFIG_HOME/org.orvalia.Helper.ini.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("org.orvalia.Helper"))
        .sync();
    const QString kept = qEnvironmentVariable("XDG_CONFIG_HOME") + "/org.orvalia.Helper.ini";
    EXPECT_TRUE(QSettings(kept, QSettings::IniFormat).contains(QStringLiteral("window/geometry")))
        << "the place is not kept in " << kept.toStdString();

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
