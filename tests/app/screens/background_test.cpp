// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The animated background: its drift, its softness, and what it draws on the renderer in use
// (this program also runs on the software renderer).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

#include <cmath>
#include <memory>

#include "app/animated_gradient_view.h"
#include "screen_test_main.h"

namespace orvalia {
namespace {

double travelled(double speed) {
    BlobDrift drift(7);
    drift.reset(4);
    std::vector<QPointF> start;
    for (int i = 0; i < drift.count(); ++i) {
        start.push_back(drift.position(i));
    }
    drift.advance(0.05, speed);
    double total = 0;
    for (int i = 0; i < drift.count(); ++i) {
        const QPointF moved = drift.position(i) - start[static_cast<size_t>(i)];
        total += std::hypot(moved.x(), moved.y());
    }
    return total;
}

TEST(BlobDrift, LargerSpeedsMoveTheBlobsFurther) {
    EXPECT_GT(travelled(0.3), 0);
    EXPECT_GT(travelled(1.0), travelled(0.3));
    EXPECT_EQ(travelled(0), 0);
}

TEST(BlobDrift, BlobsKeepDriftingNearTheView) {
    BlobDrift drift(3);
    drift.reset(4);
    for (int step = 0; step < 2000; ++step) {
        drift.advance(0.25, 1.0);
        for (int i = 0; i < drift.count(); ++i) {
            const QPointF at = drift.position(i);
            ASSERT_GE(at.x(), -0.15);
            ASSERT_LE(at.x(), 1.15);
            ASSERT_GE(at.y(), -0.15);
            ASSERT_LE(at.y(), 1.15);
        }
    }
}

TEST(BlobImage, LargerBlurIsSofter) {
    auto alphaAt = [](double blur, double fromCentre) {
        const QImage image = AnimatedGradientView::blobImage(Qt::red, blur, 128);
        return qAlpha(image.pixel(64 + static_cast<int>(fromCentre * 64), 64));
    };
    // Near the middle a soft blob has already faded more; at the edge both are gone.
    EXPECT_GT(alphaAt(0.2, 0.4), alphaAt(0.9, 0.4));
    EXPECT_EQ(alphaAt(0.75, 0.0), 255);
    EXPECT_LT(alphaAt(0.75, 0.98), 8);
}

TEST(BlobDrift, TheSameSeedAndStepsGiveTheSameDriftWhateverCameBefore) {
    BlobDrift fresh(11);
    fresh.reset(4);
    BlobDrift reused(11);
    reused.reset(2);
    reused.advance(30, 1.0);
    reused.reset(4);
    for (BlobDrift* drift : {&fresh, &reused}) {
        drift->advance(12.5, 0.3);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fresh.position(i), reused.position(i)) << "blob " << i;
    }
}

AnimatedGradientView* appBackground() {
    auto* view = new AnimatedGradientView;
    view->setBlobColors({QColor("#FF3B30"), QColor("#FF2D55")});
    view->setHighlightColors({QColor("#AF52DE"), QColor("#FF9500")});
    view->setSpeed(0.3);
    view->setBlur(0.75);
    view->setBackgroundColor(QColor(0, 0, 0, 46));
    view->setFrameRate(0);
    return view;
}

// The small composed frame, stretched with linear filtering as the renderer does, against the
// same moment composed at one texel per pixel: soft blobs lose nothing visible.
TEST(AnimatedGradientView, TheSmallFrameStretchedMatchesTheFullSizeOne) {
    std::unique_ptr<AnimatedGradientView> view(appBackground());
    const QSizeF size(390, 844);
    for (const double seconds : {0.0, 9.0, 33.0}) {
        view->step(seconds);
        const QImage small = view->composeFrame(size, AnimatedGradientView::frameTexels(size));
        const QImage full = view->composeFrame(size, size.toSize());
        const QImage stretched =
            small.scaled(full.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double total = 0;
        int largest = 0;
        for (int y = 0; y < full.height(); ++y) {
            for (int x = 0; x < full.width(); ++x) {
                const QRgb a = full.pixel(x, y);
                const QRgb b = stretched.pixel(x, y);
                for (const int d :
                     {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))}) {
                    total += d;
                    largest = std::max(largest, d);
                }
            }
        }
        const double mean = total / (4.0 * full.width() * full.height());
        EXPECT_LT(mean, 1.0) << "after " << seconds << " s";
        EXPECT_LE(largest, 8) << "after " << seconds << " s";
    }
}

TEST(AnimatedGradientView, ComposesEachBlobOverTheFill) {
    auto* view = new AnimatedGradientView;
    std::unique_ptr<AnimatedGradientView> owner(view);
    view->setBlobColors({QColor(255, 0, 0)});
    view->setBlur(0.0);
    view->setBackgroundColor(QColor(0, 0, 255, 128));
    const QSizeF size(400, 400);
    // One blob 1.25 times the side across, its centre within 0.15 of a side of the square: its
    // solid core always shows, the farthest corner always lies past its rim, and in between
    // each texel is the blob's colour over the fill in some measure (premultiplied).
    const QImage frame = view->composeFrame(size, size.toSize());
    int red = 0;
    int fillOnly = 0;
    for (int y = 0; y < 400; y += 5) {
        for (int x = 0; x < 400; x += 5) {
            const QRgb texel = frame.pixel(x, y);
            red += texel == qRgba(255, 0, 0, 255) ? 1 : 0;
            fillOnly += texel == qRgba(0, 0, 128, 128) ? 1 : 0;
            const double cover = qRed(texel) / 255.0;
            ASSERT_EQ(qGreen(texel), 0) << x << "," << y;
            ASSERT_NEAR(qBlue(texel), 128 * (1 - cover), 1.5) << x << "," << y;
            ASSERT_NEAR(qAlpha(texel), qRed(texel) + qBlue(texel), 1.5) << x << "," << y;
        }
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(fillOnly, 0);
}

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
