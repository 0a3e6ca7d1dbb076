// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The app as main() builds it, with the catalog's address and the authority that signs its server
// given on the command line, for tests that start and stop the app as a process. Given a public
// key as well, it is a build with that key: it verifies each catalog's signature against the
// accepted times in the user's state folder, and records the builds it shows there. It takes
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
#include "catalog/loader.h"
#include "notifications/shown_builds.h"
#include "platform/http_client.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CATALOG-URL CA-FILE [PUBLIC-KEY]\n", argv[0]);
        return 2;
    }
    const std::string catalogUrl = argv[1];
    const std::string caFile = argv[2];
    const std::string publicKey = argc == 4 ? argv[3] : "";
    QGuiApplication app(argc, argv);

    QObject mainThreadAnchor;
    auto mainThread = std::make_shared<orvalia::QtMainThread>(&mainThreadAnchor);
    const orvalia::HttpSettings settings{.caFile = caFile};
    std::shared_ptr<orvalia::HttpClient> http = orvalia::makeCurlHttpClient(settings);
    auto signatures = orvalia::makeCatalogSignatures(publicKey, settings,
                                                     orvalia::AcceptedTimestamp::defaultPath());
    auto loader = std::make_shared<orvalia::CatalogLoader>(http, mainThread, nullptr, signatures);

    orvalia::AppShell shell(orvalia::ContentView(loader, catalogUrl),
                            orvalia::makeDesktopUrlOpener(), orvalia::hostSystemInfo());
    if (shell.window() == nullptr) {
        return 1;
    }
    if (signatures) {
        shell.screen().recordShownBuilds(std::make_shared<orvalia::ShownBuildsRecorder>(
            orvalia::KnownBuildsFile(orvalia::KnownBuildsFile::defaultFolder())));
    }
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
