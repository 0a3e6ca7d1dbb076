// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "catalog/catalog_source.h"
#include "platform/program_start.h"

namespace orvalia {

// Where `orvalia-helper --check` looks: the build's catalog and trust, unless a test says else.
struct CheckCommand {
    CatalogSource source;
    // Opens the app's window when a notification is activated.
    AppCommand openWindow;
    // How long the check waits for an answer to its notifications.
    std::chrono::milliseconds answerLimit;
    // Through the desktop portal, as in a Flatpak sandbox.
    bool sandboxed = false;

    // The build's own: its catalog, its trust, and this program without arguments.
    static CheckCommand forThisBuild();
};

// Runs one background check with the app's settings and in the person's language. Needs the
// QCoreApplication with the app's translations installed; starts no event loop of Qt's. The
// check's exit status.
int runCheckCommand(const CheckCommand& command);

}  // namespace orvalia
