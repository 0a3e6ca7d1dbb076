// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The app as main() builds it, with the catalog's address, the authority that signs its server and
// the public keys of a build with keys (when given) on the command line, for tests that start and
// stop the app as a process: it keeps the catalog and the builds it shows in the user's folders
// (which a test points elsewhere), and verifies signatures against the floors kept there. It takes
// commands on standard input, one a line: "refresh" taps the sheet's refresh button, "sheet" opens
// the version picker, "quit" closes the window as the user does. It writes "ready" to standard
// error once the main screen leaves Loading and "selected" whenever the chosen build changes (as
// when a catalog with another first key is applied); standard output stays the app's own.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "app/qt_main_thread.h"
#include "catalog/catalog_source.h"
#include "check/shown_builds.h"
#include "platform/state_file.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CATALOG-URL CA-FILE [PUBLIC-KEY]\n", argv[0]);
        return 2;
    }
    const orvalia::CatalogSource source{.catalogUrl = argv[1],
                                        .caFile = argv[2],
                                        .publicKeys = argc == 4 ? argv[3] : "",
                                        .mirrors = {}};
    QGuiApplication app(argc, argv);

    QObject mainThreadAnchor;
    auto mainThread = std::make_shared<orvalia::QtMainThread>(&mainThreadAnchor);
    auto loader = orvalia::makeCatalogLoader(source, mainThread, std::nullopt);

    orvalia::AppShell shell(orvalia::ContentView(loader, source.catalogUrl),
                            orvalia::makeDesktopUrlOpener(), orvalia::hostSystemInfo());
    if (shell.window() == nullptr) {
        return 1;
    }
    shell.screen().recordShownBuilds(std::make_shared<orvalia::ShownBuildsRecorder>(
        orvalia::KnownBuildsFile(orvalia::StateFile::defaultFolder())));
    QObject::connect(&shell.screen(), &orvalia::MainScreen::screenStateChanged, [&shell] {
        if (!shell.screen().loading()) {
            std::fputs("ready\n", stderr);
        }
    });
    QObject::connect(&shell.screen(), &orvalia::MainScreen::selectedVersionChanged,
                     [] { std::fputs("selected\n", stderr); });

    std::string pending;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "refresh") {
                shell.screen().refresh();
            } else if (command == "sheet") {
                shell.screen().presentSheet();
            } else if (command == "quit") {
                shell.window()->close();
            }
        }
    });
    return QGuiApplication::exec();
}
