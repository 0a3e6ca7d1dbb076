// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
//
// The animated background against the way it was drawn before (reference_gradient_view.h), on
// whatever renderer the display offers (app_harness.py runs it under Xvfb with Mesa's llvmpipe,
// at scale factors 1 and 2):
//
//   compare DIR        both drawn side by side in one window at the same moments of the same
//                      drift; saves each frame pair to DIR and prints, per moment, the mean and
//                      largest per-pixel difference (levels of 255, over R, G and B)
//   idle VARIANT SECS  one of them alone ("app" or "reference") animating in a window of the
//                      app's size as the app animates it; prints the CPU time it took
//
// Each result is one line starting with "background ".

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/animated_gradient_view.h"
#include "app/appearance.h"
#include "platform/output.h"
#include "process_cpu.h"
#include "reference_gradient_view.h"

namespace {

using orvalia::AnimatedGradientView;
using orvalia::Appearance;
using orvalia::bench::ReferenceGradientView;

// The app's window and its background's settings.
constexpr int kWidth = 390;
constexpr int kHeight = 844;
constexpr double kSpeed = 0.3;
constexpr double kBlur = 0.75;
constexpr int kFrameRate = 10;
// Moments of the drift compared, in seconds from the start.
constexpr double kMoments[] = {0.0, 2.5, 7.0, 15.0, 40.0};

void report(const std::string& text) {
    orvalia::printLine("background " + text);
}

void sleepInEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Look {
    QList<QColor> blobs{Appearance::red(), Appearance::pink()};
    QList<QColor> highlights{Appearance::purple(), Appearance::orange()};
    QColor fill;
    QColor window;
};

Look appLook() {
    Appearance appearance;
    Look look;
    look.fill = appearance.quaternaryFill();
    look.window = appearance.windowBackground();
    return look;
}

AnimatedGradientView* makeAppView(QQuickItem* parent, const Look& look, int frameRate) {
    // Parented after construction, as QML does, so that the view sees its window arrive.
    auto* view = new AnimatedGradientView;
    view->setParent(parent);
    view->setParentItem(parent);
    view->setBlobColors(look.blobs);
    view->setHighlightColors(look.highlights);
    view->setSpeed(kSpeed);
    view->setBlur(kBlur);
    view->setBackgroundColor(look.fill);
    view->setFrameRate(frameRate);
    view->setSize(QSizeF(kWidth, kHeight));
    return view;
}

ReferenceGradientView* makeReferenceView(QQuickItem* parent, const Look& look) {
    auto* view = new ReferenceGradientView;
    view->setParent(parent);
    view->setParentItem(parent);
    view->setLook(look.blobs, look.highlights, kSpeed, kBlur, look.fill);
    view->setSize(QSizeF(kWidth, kHeight));
    return view;
}

struct Difference {
    double mean = 0;  // levels of 255, averaged over every pixel and channel
    int largest = 0;  // levels of 255, in any channel
    QImage map;       // the largest channel difference of each pixel, times 8, in grey
};

Difference compareHalves(const QImage& shot) {
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const int half = image.width() / 2;
    Difference result;
    result.map = QImage(half, image.height(), QImage::Format_Grayscale8);
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* out = result.map.scanLine(y);
        for (int x = 0; x < half; ++x) {
            const QRgb a = row[x];
            const QRgb b = row[x + half];
            int here = 0;
            for (const int d : {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))}) {
                total += d;
                here = std::max(here, d);
            }
            result.largest = std::max(result.largest, here);
            out[x] = static_cast<uchar>(std::min(255, here * 8));
        }
    }
    result.mean = total / (3.0 * half * image.height());
    return result;
}

int compare(const QString& directory) {
    QDir().mkpath(directory);
    const Look look = appLook();
    QQuickWindow window;
    window.setColor(look.window);
    window.resize(2 * kWidth, kHeight);
    ReferenceGradientView* reference = makeReferenceView(window.contentItem(), look);
    AnimatedGradientView* app = makeAppView(window.contentItem(), look, 0);
    app->setX(kWidth);
    // The blobs reach past the view; in the app the window's edge cuts them, here the middle.
    reference->setClip(true);
    app->setClip(true);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        report("error the window never showed");
        return 1;
    }
    double now = 0;
    for (const double moment : kMoments) {
        reference->step(moment - now);
        app->step(moment - now);
        now = moment;
        const QImage shot = window.grabWindow();
        if (shot.isNull() || shot.width() < 2) {
            report("error no frame could be read back");
            return 1;
        }
        const Difference difference = compareHalves(shot);
        const QString name = QStringLiteral("%1/background-%2x-%3s.png")
                                 .arg(directory)
                                 .arg(window.devicePixelRatio())
                                 .arg(moment);
        shot.save(name);
        difference.map.save(
            QString(name).replace(QStringLiteral(".png"), QStringLiteral("-difference.png")));
        char line[160];
        std::snprintf(line, sizeof line, "moment %.1f mean %.3f largest %d size %dx%d", moment,
                      difference.mean, difference.largest, shot.width(), shot.height());
        report(line);
    }
    return 0;
}

int idle(const std::string& variant, int seconds) {
    const Look look = appLook();
    QQuickWindow window;
    window.setColor(look.window);
    window.resize(kWidth, kHeight);
    ReferenceGradientView* reference = nullptr;
    QTimer timer;
    QElapsedTimer clock;
    if (variant == "reference") {
        reference = makeReferenceView(window.contentItem(), look);
        // As the app drove it: a move every 1/kFrameRate s by the time that passed.
        timer.setTimerType(Qt::CoarseTimer);
        timer.setInterval(1000 / kFrameRate);
        QObject::connect(&timer, &QTimer::timeout,
                         [&] { reference->step(static_cast<double>(clock.restart()) / 1000.0); });
    } else if (variant == "app") {
        makeAppView(window.contentItem(), look, kFrameRate);
    } else {
        report("error unknown variant " + variant);
        return 2;
    }
    std::atomic<int> frames{0};
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { frames.fetch_add(1); },
        Qt::DirectConnection);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        report("error the window never showed");
        return 1;
    }
    clock.start();
    if (reference != nullptr) {
        timer.start();
    }
    // The first second pays for shaders and textures; what counts is the rest. The event loop
    // sleeps in between, as the app's does (a polling wait would count its own polling).
    sleepInEventLoop(1000);
    const double cpuBefore = orvalia::bench::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const int framesBefore = frames.load();
    sleepInEventLoop(seconds * 1000);
    char line[160];
    std::snprintf(line, sizeof line, "idle %s %.4f %.4f %d", variant.c_str(),
                  orvalia::bench::processCpuSeconds() - cpuBefore,
                  static_cast<double>(wall.elapsed()) / 1000.0, frames.load() - framesBefore);
    report(line);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("compare")) {
        return compare(args[2]);
    }
    if (args.size() == 4 && args[1] == QLatin1String("idle")) {
        return idle(args[2].toStdString(), args[3].toInt());
    }
    std::fputs("usage: orvalia_background_bench compare DIR | idle app|reference SECONDS\n",
               stderr);
    return 2;
}
