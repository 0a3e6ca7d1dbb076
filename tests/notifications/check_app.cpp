// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// orvalia-helper --check as main() runs it, with the catalog's address and the authority that
// signs its server given on the command line, for tests that run the check as a process:
//
//   orvalia_check_app CATALOG-URL CA-FILE ANSWER-LIMIT-MS [OPEN-WINDOW-COMMAND...]
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "app/translations.h"
#include "notifications/check_command.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CATALOG-URL CA-FILE ANSWER-LIMIT-MS [COMMAND...]\n",
                     argv[0]);
        return 2;
    }
    orvalia::CheckCommand command{.catalogUrl = argv[1],
                                  .caFile = argv[2],
                                  .publicKeys = {},
                                  .openWindow = {argv + 4, argv + argc},
                                  .answerLimit = std::chrono::milliseconds(std::atol(argv[3]))};
    int count = 1;
    const QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    orvalia::installTranslations();
    return orvalia::runCheckCommand(command);
}
