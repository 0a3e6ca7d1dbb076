// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The animated background in a window: its frames reach the screen, soft, on the renderer in use
// (this program also runs on the software renderer).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "app/animated_gradient_view.h"
#include "screen_test_main.h"

namespace orvalia {
namespace {

// Frames come only when the drift has moved the blobs visibly; they must still come, and show
// the blobs where the drift has taken them.
TEST(AnimatedGradientView, TheBlobsMoveOnScreen) {
    QQuickView view;
    auto* background = new AnimatedGradientView;
    background->setBlobColors({QColor("#FF3B30"), QColor("#FF2D55")});
    background->setHighlightColors({QColor("#AF52DE"), QColor("#FF9500")});
    background->setSpeed(0.3);
    background->setBlur(0.75);
    background->setBackgroundColor(Qt::white);
    background->setFrameRate(20);
    background->setSize(QSizeF(200, 300));
    background->setParentItem(view.contentItem());
    view.resize(200, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return background->animating(); }))
        << "the background never started moving";
    const QImage first = view.grabWindow();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.grabWindow() != first; }, 10000))
        << "no new frame of the drifting blobs reached the screen within 10 s";
    delete background;
}

TEST(AnimatedGradientView, DrawsSoftBlobsOnThisRenderer) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Orvalia
        AnimatedGradientView {
            width: 200; height: 300
            blobColors: ["#FF3B30", "#FF2D55"]
            highlightColors: ["#AF52DE", "#FF9500"]
            speed: 0.3; blur: 0.75
            backgroundColor: "white"
        })",
                      QUrl());
    QQuickView view;
    auto* item = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    item->setParentItem(view.contentItem());
    view.resize(200, 300);
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames >= 2; })) << "the view never drew two frames";

    const QImage shot = view.grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Colour, not the bare background, and no hard edges: neighbouring pixels differ little.
    int coloured = 0;
    int hardSteps = 0;
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 1; x < shot.width(); x += 3) {
            const QColor here = shot.pixelColor(x, y);
            const QColor left = shot.pixelColor(x - 1, y);
            coloured += (here.red() - here.blue() > 40) ? 1 : 0;
            hardSteps += std::abs(here.red() - left.red()) > 40 ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, 100);
    EXPECT_EQ(hardSteps, 0);
    const QString name = qEnvironmentVariable("QT_QUICK_BACKEND") == "software"
                             ? QStringLiteral("background-software")
                             : QStringLiteral("background");
    shot.save(QStringLiteral(ORVALIA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    delete item;
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    return orvalia::testing::runScreenTests(argc, argv);
}
