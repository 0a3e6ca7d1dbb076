// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The app's window where users run it: under a Wayland compositor (weston's headless backend,
// started with a private session bus by wayland_session.py), placed as the app places it and
// coloured as the desktop's Settings portal asks (python3-dbusmock's portal on that bus). The
// compositor's own screenshots show what a person sees; they are kept beside the other screens'
// (wayland-dark-scale1.png and so on).
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/app_settings.h"
#include "app/appearance.h"
#include "app/window_placement.h"
#include "catalogs.h"
#include "platform/desktop_appearance.h"
#include "screen_harness.h"
#include "screen_test_main.h"
#include "support/settings_portal.h"

namespace orvalia::testing {
namespace {

constexpr QSize kNatural(390, 844);
constexpr QSize kMinimum(320, 480);
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";

// The compositor's picture of its output, at the output's scale (weston allows its screenshooter
// when started with --debug).
QImage compositorScreenshot() {
    const QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(30000) || shooter.exitCode() != 0) {
        return {};
    }
    const QStringList shots =
        QDir(folder.path()).entryList({QStringLiteral("wayland-screenshot-*.png")});
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.constFirst()));
}

// How many pixels of `image` within `area` have exactly this colour.
int pixelsOf(const QImage& image, QColor color, QRect area = QRect()) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    area = area.isNull() ? pixels.rect() : area.intersected(pixels.rect());
    const QRgb wanted = color.rgb();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            count += line[x] == wanted ? 1 : 0;
        }
    }
    return count;
}

// The screenshot's name for this output's scale: wayland-NAME-scale2.png.
QString shotName(const QString& name) {
    return QStringLiteral("wayland-%1-scale%2")
        .arg(name)
        .arg(qRound(QGuiApplication::primaryScreen()->devicePixelRatio()));
}

void keep(const QImage& shot, const QString& name) {
    QDir().mkpath(QStringLiteral(ORVALIA_SCREENSHOT_DIR));
    shot.save(QStringLiteral(ORVALIA_SCREENSHOT_DIR "/") + shotName(name) + QStringLiteral(".png"));
}

QSettings appSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QStringLiteral("org.orvalia.Helper"));
}

// The app's window as main() opens it: placed from the settings, coloured from the portal.
class WaylandWindow : public ::testing::Test {
protected:
    void open() {
        placement = std::make_unique<WindowPlacement>(makeAppSettings(&anchor));
        const WindowPlace place = placement->initialPlace(kNatural, kMinimum);
        app = std::make_unique<ScreenHarness>(
            ScreenHarness::Options{.catalog = catalogOf({{"2.1.1"}, {"2.1.0"}}),
                                   .windowProperties = place.windowProperties(),
                                   .desktopAppearance = watchDesktopAppearance()});
        ASSERT_TRUE(app->exposed()) << "the window never came on screen";
        placement->follow(&app->window());
    }

    void close() {
        app->window().close();
        app.reset();
        placement.reset();
    }

    // The version picker as the compositor shows it, closed again afterwards.
    void keepPicker(const QString& name) {
        ASSERT_TRUE(app->openSheet());
        keep(compositorScreenshot(), name);
        app->key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->sheetOpen(); })) << "the sheet stayed open";
    }

    Appearance& appearance() {
        return *app->shell().engine().singletonInstance<Appearance*>(
            qmlTypeId("Orvalia", 1, 0, "Appearance"));
    }

    QObject anchor;
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<ScreenHarness> app;
};

// On a 1280 x 720 output under the compositor's panel, the window's frame and the Install button
// are on screen; dark as the portal says at start, light once it says so while the window is open.
TEST_F(WaylandWindow, FitsTheScreenAndFollowsTheDesktopsDarkSetting) {
    SettingsPortal portal({.appearance = {{"color-scheme", 1}}});
    ASSERT_TRUE(portal.started()) << "the portal never came on the bus";
    appSettings().clear();
    open();
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    // Qt's title bar draws it.
    EXPECT_FALSE(app->window().icon().pixmap(32, 32).isNull()) << "the window has no icon";
    ASSERT_TRUE(app->waitUntilLoaded());
    QQuickWindow& window = app->window();

    const QRect output = window.screen()->geometry();
    const int usable = usableArea(output, false).height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().height() <= usable; }))
        << "the window's frame stayed " << window.frameGeometry().height()
        << " points tall on an output " << output.height() << " points high";
    QQuickItem* install = app->find(QStringLiteral("installButton"));
    ASSERT_NE(install, nullptr);
    EXPECT_TRUE(ScreenHarness::isShown(install)) << "the Install button is outside the window";

    // Every pixel of the button's fill that the window draws, the compositor shows.
    ASSERT_TRUE(ScreenHarness::waitUntilStill(install));
    const qreal scale = window.devicePixelRatio();
    const QRect button = QRectF(install->mapRectToScene(install->boundingRect())).toRect();
    const QRect buttonPixels(button.topLeft() * scale, button.size() * scale);
    const int drawn = pixelsOf(window.grabWindow(), Appearance::blue(), buttonPixels);
    ASSERT_GT(drawn, 0) << "the window draws no Install button";
    // The compositor shows a frame some time after the window drew it: a busy machine may take
    // the first screenshot before then, so ask again until the deadline.
    QImage dark;
    int shown = -1;
    const bool whole = QTest::qWaitFor(
        [&] {
            dark = compositorScreenshot();
            shown = dark.isNull() ? -1 : pixelsOf(dark, Appearance::blue());
            return shown == drawn;
        },
        20000);
    ASSERT_FALSE(dark.isNull()) << "weston-screenshooter gave no screenshot";
    EXPECT_TRUE(whole) << "the Install button never showed whole on the compositor's screen ("
                       << shown << " of " << drawn << " pixels)";
    keep(dark, QStringLiteral("dark"));
    keepPicker(QStringLiteral("picker-dark"));

    EXPECT_TRUE(appearance().dark());
    EXPECT_EQ(window.color(), QColor(Qt::black));
    EXPECT_EQ(portal.calls(),
              std::vector<std::string>{"ReadAll [<['org.freedesktop.appearance']>]"});

    ASSERT_TRUE(portal.set(kAppearanceNamespace, "color-scheme", "uint32 2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !appearance().dark(); }))
        << "the window stayed dark after the desktop turned light";
    EXPECT_EQ(window.color(), QGuiApplication::palette().color(QPalette::Window));
    ASSERT_TRUE(ScreenHarness::waitUntilStill(install));
    keep(compositorScreenshot(), QStringLiteral("light"));
    keepPicker(QStringLiteral("picker-light"));
    close();
}

// Wayland tells a window no position: the size and the maximised state are kept, never a place.
TEST_F(WaylandWindow, KeepsTheSizeAndTheMaximisedStateButNoPosition) {
    appSettings().clear();
    open();
    app->window().resize(360, 520);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->window().size() == QSize(360, 520); }))
        << "the window never took its new size";
    close();
    EXPECT_EQ(appSettings().value(QStringLiteral("window/size")).toSize(), QSize(360, 520));
    EXPECT_FALSE(appSettings().contains(QStringLiteral("window/position")));

    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->window().size() == QSize(360, 520); }))
        << "the window did not reopen at its size";
    app->window().showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return bool(app->window().windowStates() & Qt::WindowMaximized) &&
               app->window().width() > 360;
    })) << "the compositor never maximised the window";
    close();
    EXPECT_TRUE(appSettings().value(QStringLiteral("window/maximized")).toBool());
    EXPECT_EQ(appSettings().value(QStringLiteral("window/size")).toSize(), QSize(360, 520));

    open();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return bool(app->window().windowStates() & Qt::WindowMaximized);
    })) << "the window did not reopen maximised";
    close();
}

// Wayland does not tell a window that it was minimised: an activation shows it again all the
// same, also where the compositor cannot activate a window (weston has no activation protocol).
TEST_F(WaylandWindow, AMinimisedWindowComesBackWhenActivated) {
    appSettings().clear();
    open();
    QQuickWindow& window = app->window();
    window.showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        window.requestUpdate();
        return !window.isExposed();
    })) << "the compositor never hid the minimised window";
    app->shell().activate({.activationToken = "token-3", .startupId = std::string()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isExposed(); }))
        << "the minimised window never came back";
    keep(compositorScreenshot(), QStringLiteral("activated"));
    close();
}

}  // namespace
}  // namespace orvalia::testing

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTestsWithPrivateFolders(argc, argv, "orvalia-wayland");
}
