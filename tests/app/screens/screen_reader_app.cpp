// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The app's window over a fixed catalog served on loopback, for tests that read it from outside
// as a screen reader does (screen_reader_test.py):
//
//   orvalia_screen_reader_app [--alert] [--no-installer]
//
// --alert makes the chosen build announce another helper version, so the update alert comes up;
// --no-installer leaves the installer's scheme without a handler. Prints "ready" once the first
// load is in, and "installer: URL" for each request the installer receives; ends when its
// standard input closes.
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "app/translations.h"
#include "catalogs.h"
#include "platform/recording_url_handler.h"
#include "screen_harness.h"

namespace {

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A changelog longer than its box, to be read line by line.
std::string longChangelog() {
    std::string text;
    for (int line = 1; line <= 24; ++line) {
        text += "- Change number " + std::to_string(line) + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool alert = false;
    bool installer = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--alert") == 0) {
            alert = true;
        } else if (std::strcmp(argv[i], "--no-installer") == 0) {
            installer = false;
        } else {
            std::fprintf(stderr, "usage: %s [--alert] [--no-installer]\n", argv[0]);
            return 2;
        }
    }
    // GIO reads the handlers once per process: they are registered before anything else.
    const orvalia::testing::RecordingUrlHandler handler(
        installer ? std::vector<std::string>{"apple-magnifier"} : std::vector<std::string>{});
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    orvalia::installTranslations();

    using orvalia::testing::TestBuild;
    const std::vector<TestBuild> builds = {
        {.key = "2.1.1", .helperver = alert ? "2" : "3", .changelog = longChangelog()},
        {.key = "2.1.0"},
        {.key = "2.0.5"},
        {.key = "2.2.0-nightly-2"},
        {.key = "2.2.0-nightly-1"},
    };
    orvalia::testing::ScreenHarness harness({.catalog = orvalia::testing::catalogOf(builds)});
    if (!harness.exposed() || !harness.waitUntilLoaded()) {
        std::fprintf(stderr, "the window did not come up with its catalog\n");
        return 1;
    }
    printLine("ready");

    // Each request the installer receives, once.
    std::set<std::string> told;
    QTimer deliveries;
    QObject::connect(&deliveries, &QTimer::timeout, [&] {
        for (const auto& delivery : handler.deliveries()) {
            if (told.insert(delivery.url).second) {
                printLine("installer: " + delivery.url);
            }
        }
    });
    deliveries.start(100);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            QGuiApplication::quit();
        }
    });
    return QGuiApplication::exec();
}
