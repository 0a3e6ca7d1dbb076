// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvalia {

// An app as something outside it starts it: the application ID, which names the unit it runs in,
// and the command line (its first element a path, run as it is, never through a shell).
struct AppCommand {
    std::string appId;
    std::vector<std::string> argv;
};

// Starts the app as a desktop's launcher would, apart from the caller: in a fresh environment
// that holds only what finds the session and the desktop (sessionEnvironment) and the desktop's
// activation token, at the default priority, in the home folder, with an output of its own.
// Under a systemd user manager it runs as a transient service of its own, named after the
// application ID ("app-ID@RANDOM.service"), so that it outlives the caller and nothing of the
// caller's service (priority, limits, output) reaches it; without one, as a detached process
// whose output is discarded. Whether it started.
bool startApp(const AppCommand& command, const std::string& activationToken);

// What of this process's environment the app started by startApp gets, as NAME=VALUE pairs:
// the display and session variables, the user's folders and language, the desktop's Qt settings
// and the proxies, plus the activation token as XDG_ACTIVATION_TOKEN (and DESKTOP_STARTUP_ID on
// X11) when there is one.
std::vector<std::pair<std::string, std::string>> sessionEnvironment(
    const std::string& activationToken);

// The path of the installed program that this process runs; empty when it cannot be read. Once
// the file was replaced (a package upgrade while the process runs) the kernel names it with a
// " (deleted)" after the path: the path is still where the program is installed.
std::string ownExecutable();

}  // namespace orvalia
