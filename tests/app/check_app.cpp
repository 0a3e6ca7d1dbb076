// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// orvalia-helper --check as main() runs it, with the catalog's address and the authority that
// signs its server given on the command line, for tests that run the check as a process:
//
//   orvalia_check_app [--portal] [--public-key KEY] [--mirror FOLDER]... CATALOG-URL CA-FILE
//                     ANSWER-LIMIT-MS [OPEN-WINDOW-COMMAND...]
//
// --portal sends the notifications through the desktop portal, as in a Flatpak sandbox;
// --public-key checks the catalog's signature, as a build with that minisign key does;
// --mirror names a mirror of the build's own, as ORVALIA_CATALOG_MIRRORS does.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/check_command.h"
#include "app/translations.h"
#include "catalog/mirrors.h"
#include "generated/build_config.h"

int main(int argc, char* argv[]) {
    bool portal = false;
    std::string publicKeys;
    std::vector<std::string> mirrors;
    // The options come first; each one read is taken out, the program's name moved up.
    for (;;) {
        if (argc > 1 && std::strcmp(argv[1], "--portal") == 0) {
            portal = true;
            argv[1] = argv[0];
            --argc;
            ++argv;
        } else if (argc > 2 && std::strcmp(argv[1], "--public-key") == 0) {
            publicKeys = argv[2];
            argv[2] = argv[0];
            argc -= 2;
            argv += 2;
        } else if (argc > 2 && std::strcmp(argv[1], "--mirror") == 0) {
            mirrors.push_back(orvalia::mirrorFolder(argv[2]));
            argv[2] = argv[0];
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s [--portal] [--public-key KEY] [--mirror FOLDER]... CATALOG-URL "
                     "CA-FILE ANSWER-LIMIT-MS [COMMAND...]\n",
                     argv[0]);
        return 2;
    }
    orvalia::CheckCommand command{
        .source = {.catalogUrl = argv[1],
                   .caFile = argv[2],
                   .publicKeys = publicKeys,
                   .mirrors = mirrors},
        .openWindow = {.appId = orvalia::build::kAppId, .argv = {argv + 4, argv + argc}},
        .answerLimit = std::chrono::milliseconds(std::atol(argv[3])),
        .sandboxed = portal};
    int count = 1;
    const QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    orvalia::installTranslations();
    return orvalia::runCheckCommand(command);
}
