// The animated background: its drift, its softness, and what it draws on the renderer in use
// (this program also runs on the software renderer).
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

#include <cmath>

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
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(200);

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
