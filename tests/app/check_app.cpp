// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// orvalia-helper --check as main() runs it, with the catalog's address and the authority that
// signs its server given on the command line, for tests that run the check as a process:
//
//   orvalia_check_app [--portal] CATALOG-URL CA-FILE ANSWER-LIMIT-MS [OPEN-WINDOW-COMMAND...]
//
// --portal sends the notifications through the desktop portal, as in a Flatpak sandbox.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/check_command.h"
#include "app/translations.h"
#include "generated/build_config.h"

int main(int argc, char* argv[]) {
    const bool portal = argc > 1 && std::strcmp(argv[1], "--portal") == 0;
    if (portal) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CATALOG-URL CA-FILE ANSWER-LIMIT-MS [COMMAND...]\n",
                     argv[0]);
        return 2;
    }
    orvalia::CheckCommand command{
        .source = {.catalogUrl = argv[1], .caFile = argv[2], .publicKeys = {}},
        .openWindow = {.appId = orvalia::build::kAppId, .argv = {argv + 4, argv + argc}},
        .answerLimit = std::chrono::milliseconds(std::atol(argv[3])),
        .sandboxed = portal};
    int count = 1;
    const QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    orvalia::installTranslations();
    return orvalia::runCheckCommand(command);
}
