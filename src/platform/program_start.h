// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalia {

// An app as something outside it starts it: the application ID, which names the unit it runs in,
// and the command line (its first element a path, run as it is, never through a shell).
struct AppCommand {
    std::string appId;
    std::vector<std::string> argv;
};

// Whether `argument` reaches a program that startApp starts exactly as it is: valid UTF-8 (the
// user manager takes its arguments over D-Bus, and the app reads its own as UTF-8), no NUL byte,
// and no longer than the kernel passes one argument (MAX_ARG_STRLEN).
bool isPassableArgument(std::string_view argument);

// Why an app was not started as it should be: not at all, or only inside the starter's own
// service, which ends it with the starter and keeps it within its limits.
struct StartProblem {
    bool started = false;
    std::string reason;
};

// Starts the app as a desktop's launcher would, apart from the caller: in a fresh environment
// that holds only what finds the session and the desktop (sessionEnvironment) and the desktop's
// activation token, at the default priority, in the home folder, with an output of its own, its
// arguments exactly as given. Under a systemd user manager (user_manager.h) it runs as a
// transient service of its own, named after the application ID ("app-ID@RANDOM.service"), so
// that it outlives the caller and nothing of the caller's service (priority, limits, output)
// reaches it. Should the manager not start it, or without a manager, as a detached process whose
// output is discarded, moved by the manager where there is one into a transient scope of its own
// ("app-ID-RANDOM.scope") out of the caller's service. Nothing when all went so; otherwise what
// went wrong.
std::optional<StartProblem> startApp(const AppCommand& command, const std::string& activationToken);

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
