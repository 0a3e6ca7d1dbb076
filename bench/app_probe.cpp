// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Linked into the app's own executable sources (and into the baseline window) to report, on
// standard output, what app_harness.py measures: when the frame that first shows the Ready
// screen with its details panel was on screen, when the sheet's first frame was after a tap on
// the picker button, memory at Ready, and CPU time while the window sits idle. The app's code
// runs unchanged: the probe starts with the application object and finds the window by itself.
//
// Settings come from the environment, which only the harness sets:
//   ORVALIA_PROBE_SHEET=1         after Ready, tap the picker button and time the sheet
//   ORVALIA_PROBE_IDLE_SECONDS=N  after Ready, measure CPU time over N seconds of wall time
// Every report is one line starting with "probe "; the process quits when the probe is done.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <QtTest/QTest>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "platform/output.h"
#include "process_cpu.h"

namespace {

int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident set size in bytes, from the kernel's own accounting.
int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoll(line.substr(6)) * 1024;
        }
    }
    return -1;
}

void report(const std::string& text) {
    orvalia::printLine("probe " + text);
}

QObject* findNamed(QObject* root, const char* name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == QLatin1String(name)) {
        return root;
    }
    return root->findChild<QObject*>(QLatin1String(name));
}

class Probe : public QObject {
    Q_OBJECT

public:
    Probe() : QObject(qApp) {
        sheetWanted_ = qEnvironmentVariableIntValue("ORVALIA_PROBE_SHEET") != 0;
        idleSeconds_ = qEnvironmentVariableIntValue("ORVALIA_PROBE_IDLE_SECONDS");
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (window_ == nullptr && event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<QQuickWindow*>(watched)) {
                attach(window);
            }
        }
        return false;
    }

private slots:
    void screenStateChanged() {
        QObject* screen = mainScreen();
        if (screen != nullptr && screen->property("ready").toBool() && !readyStateReported_) {
            readyStateReported_ = true;
            report("ready_state " + std::to_string(monotonicNanoseconds()));
        }
    }

private:
    enum class Waiting { Ready, Sheet, Nothing };

    void attach(QQuickWindow* window) {
        window_ = window;
        qApp->removeEventFilter(this);
        // When the state turns Ready, apart from when a frame shows it.
        if (QObject* screen = mainScreen()) {
            connect(screen, SIGNAL(screenStateChanged()), this, SLOT(screenStateChanged()));
        }
        // The scene is read on the GUI thread once its animations have advanced; the frame that
        // carries that state is synchronised next and is on screen at the swap that follows.
        connect(window, &QQuickWindow::afterAnimating, this, [this] { inspectScene(); });
        connect(
            window, &QQuickWindow::beforeSynchronizing, this,
            [this] { frameShowsAwaited_ = sceneShowsAwaited_.exchange(false); },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                framesSwapped_.fetch_add(1);
                if (!firstFrameReported_) {
                    firstFrameReported_ = true;
                    orvalia::printLine("probe first_frame " +
                                       std::to_string(monotonicNanoseconds()));
                    reportRenderer();
                }
                if (std::exchange(frameShowsAwaited_, false)) {
                    const int64_t now = monotonicNanoseconds();
                    QMetaObject::invokeMethod(this, [this, now] { awaitedFrameShown(now); });
                }
            },
            Qt::DirectConnection);
    }

    // Which OpenGL implementation drew the frames (the render thread's context is current).
    static void reportRenderer() {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (context == nullptr) {
            return;
        }
        const auto* name =
            reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
        if (name != nullptr) {
            report(std::string("renderer ") + name);
        }
    }

    // The app's window holds its main screen; the baseline window has none and is ready at its
    // first frame.
    QObject* mainScreen() const {
        auto* screen = window_->property("screen").value<QObject*>();
        return screen != nullptr && screen->inherits("orvalia::MainScreen") ? screen : nullptr;
    }

    // The window's object of that name, found once: a search of the whole tree in every frame
    // would weigh on the frames being timed.
    QObject* named(const char* name) {
        QPointer<QObject>& found = named_[name];
        if (found == nullptr) {
            found = findNamed(window_, name);
        }
        return found;
    }

    void inspectScene() {
        if (waiting_ == Waiting::Ready) {
            QObject* screen = mainScreen();
            if (screen == nullptr) {
                sceneShowsAwaited_ = true;
                return;
            }
            QObject* details = named("detailsLoader");
            QObject* button = named("pickerButton");
            const bool detailsShown = details != nullptr &&
                                      details->property("item").value<QObject*>() != nullptr &&
                                      details->property("visible").toBool();
            const bool buttonShown =
                button != nullptr && button->property("opacity").toDouble() > 0.0;
            if (screen->property("ready").toBool() && detailsShown && buttonShown) {
                sceneShowsAwaited_ = true;
            }
        } else if (waiting_ == Waiting::Sheet) {
            QObject* sheet = named("versionPickerSheet");
            if (sheet != nullptr && sheet->property("visible").toBool() &&
                sheet->property("position").toDouble() > 0.0) {
                sceneShowsAwaited_ = true;
            }
        }
    }

    void awaitedFrameShown(int64_t at) {
        if (waiting_ == Waiting::Ready) {
            waiting_ = Waiting::Nothing;
            // The process's CPU time so far (every thread) goes with it: steadier than the wall
            // time on a busy machine.
            report("ready " + std::to_string(at) + " " +
                   std::to_string(orvalia::bench::processCpuSeconds()));
            // Memory is read once the load's worker has let go of the body and the first
            // animations have run.
            QTimer::singleShot(1000, this, [this] { afterReady(); });
        } else if (waiting_ == Waiting::Sheet) {
            waiting_ = Waiting::Nothing;
            report("sheet " + std::to_string(tappedAt_) + " " + std::to_string(at));
            QTimer::singleShot(300, this, [this] { finish(); });
        }
    }

    void afterReady() {
        const struct mallinfo2 heap = mallinfo2();
        report("memory " + std::to_string(residentBytes()) + " " +
               std::to_string(heap.uordblks + heap.hblkhd));
        if (idleSeconds_ > 0) {
            const double cpuBefore = orvalia::bench::processCpuSeconds();
            const int64_t wallBefore = monotonicNanoseconds();
            const int framesBefore = framesSwapped_.load();
            QTimer::singleShot(idleSeconds_ * 1000, this, [=, this] {
                const double cpu = orvalia::bench::processCpuSeconds() - cpuBefore;
                const double wall = static_cast<double>(monotonicNanoseconds() - wallBefore) / 1e9;
                report("idle " + std::to_string(cpu) + " " + std::to_string(wall) + " " +
                       std::to_string(framesSwapped_.load() - framesBefore));
                finishOrTap();
            });
            return;
        }
        finishOrTap();
    }

    void finishOrTap() {
        if (!sheetWanted_) {
            finish();
            return;
        }
        auto* button = qobject_cast<QQuickItem*>(named("pickerButton"));
        if (button == nullptr) {
            report("error no picker button");
            finish();
            return;
        }
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        waiting_ = Waiting::Sheet;
        tappedAt_ = monotonicNanoseconds();
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre);
        window_->update();
    }

    void finish() { QCoreApplication::quit(); }

    QPointer<QQuickWindow> window_;
    std::map<std::string, QPointer<QObject>> named_;
    // Set on the GUI thread, taken over by the render thread when the frame is synchronised.
    std::atomic<bool> sceneShowsAwaited_{false};
    // Frames on screen so far; counted on the render thread.
    std::atomic<int> framesSwapped_{0};
    // Render thread only.
    bool frameShowsAwaited_ = false;
    bool firstFrameReported_ = false;
    Waiting waiting_ = Waiting::Ready;
    bool sheetWanted_ = false;
    bool readyStateReported_ = false;
    int idleSeconds_ = 0;
    int64_t tappedAt_ = 0;
};

void startProbe() {
    new Probe();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

#include "app_probe.moc"
