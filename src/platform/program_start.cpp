// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/program_start.h"

#include <gio/gio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/user_manager.h"
#include "platform/utf8.h"

namespace orvalia {

namespace {

// What a window needs of the session it opens in. The rest of the starter's environment (a
// service's INVOCATION_ID and JOURNAL_STREAM, whatever its unit set, an old activation token)
// stays behind.
constexpr std::string_view kSessionVariables[] = {
    // the display and the session bus
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    // the user, the home folder, the programs
    "HOME", "USER", "LOGNAME", "PATH", "SHELL",
    // language and time zone
    "LANG", "LANGUAGE", "TZ",
    // the proxies the catalog is fetched through
    "http_proxy", "https_proxy", "no_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY",
    "ALL_PROXY"};
// The locale's categories, the runtime folder (the user manager's socket, the display's), the
// desktop's and the user's folders (XDG_CONFIG_HOME and the like, XDG_CURRENT_DESKTOP,
// XDG_SESSION_TYPE), and the desktop's Qt settings (platform, theme, scale).
constexpr std::string_view kSessionPrefixes[] = {"LC_", "XDG_", "QT_"};
// Set from the notification's answer only.
constexpr std::string_view kActivationVariables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};

bool belongsToSession(std::string_view name) {
    for (std::string_view activation : kActivationVariables) {
        if (name == activation) {
            return false;
        }
    }
    for (std::string_view variable : kSessionVariables) {
        if (name == variable) {
            return true;
        }
    }
    for (std::string_view prefix : kSessionPrefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// ioprio_set's "who" for one process, and the priority that follows the nice value (no class
// of its own, as every process starts with).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioFollowsNice = 0;

// In the child, before it runs the app: a session of its own (a terminal's hangup or Ctrl+C to
// the starter does not reach it) and the default priorities in place of the starter's. Raising
// the CPU priority back can fail for an unprivileged user; the I/O class always resets.
void becomeOwnProcess(gpointer) {
    setsid();
    setpriority(PRIO_PROCESS, 0, 0);
    syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioFollowsNice);
}

// The longest argument the kernel passes to a program, its NUL included (MAX_ARG_STRLEN: 32
// pages of 4 KiB).
constexpr std::size_t kLongestArgument = 32 * 4096;

// Starts the program apart from this process; its process id, or why it could not be started.
struct Spawned {
    GPid pid = 0;
    std::string error;  // set when nothing was started
};

Spawned spawnDetached(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<gchar*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<gchar*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    std::vector<gchar*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the app is nobody's child here (the
    // process id is the app's own).
    Spawned spawned;
    GError* error = nullptr;
    if (g_spawn_async(
            g_get_home_dir(), arguments.data(), envp.data(),
            static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            &becomeOwnProcess, nullptr, &spawned.pid, &error) == FALSE) {
        spawned.error = error != nullptr ? error->message : "it could not be started";
        g_clear_error(&error);
    }
    return spawned;
}

// "app-ID@RANDOM.service" and "app-ID-RANDOM.scope", as systemd's conventions for desktops name
// an app's units (a scope cannot be an instance of a template).
std::string unitName(const std::string& appId, std::string_view kind) {
    gchar* uuid = g_uuid_string_random();
    std::string random;
    for (const gchar* c = uuid; *c != '\0'; ++c) {
        if (*c != '-') {
            random += *c;
        }
    }
    g_free(uuid);
    return "app-" + appId + (kind == ".scope" ? "-" : "@") + random + std::string(kind);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> sessionEnvironment(
    const std::string& activationToken) {
    std::vector<std::pair<std::string, std::string>> environment;
    gchar** own = g_get_environ();
    for (gchar** entry = own; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && belongsToSession(text.substr(0, equals))) {
            environment.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    const bool wayland = g_environ_getenv(own, "WAYLAND_DISPLAY") != nullptr;
    g_strfreev(own);
    if (!activationToken.empty()) {
        environment.emplace_back("XDG_ACTIVATION_TOKEN", activationToken);
        // X11's startup notification reads the same token under its own name.
        if (!wayland) {
            environment.emplace_back("DESKTOP_STARTUP_ID", activationToken);
        }
    }
    return environment;
}

bool isPassableArgument(std::string_view argument) {
    return argument.size() < kLongestArgument && argument.find('\0') == std::string_view::npos &&
           validUtf8(argument) == argument;
}

std::optional<StartProblem> startApp(const AppCommand& command,
                                     const std::string& activationToken) {
    if (command.argv.empty()) {
        return StartProblem{.started = false, .reason = "no program to start"};
    }
    const auto environment = sessionEnvironment(activationToken);
    const ManagerJob service = startTransientService({.name = unitName(command.appId, ".service"),
                                                      .argv = command.argv,
                                                      .environment = environment});
    if (service.done) {
        return std::nullopt;
    }
    const Spawned spawned = spawnDetached(command.argv, environment);
    if (spawned.pid == 0) {
        return StartProblem{.started = false,
                            .reason = service.managerReached ? service.reason + "; " + spawned.error
                                                             : spawned.error};
    }
    if (!service.managerReached) {
        return std::nullopt;  // no manager, whose unit it would have to leave
    }
    const ManagerJob scope = moveIntoScope(unitName(command.appId, ".scope"), spawned.pid);
    if (!scope.done) {
        return StartProblem{.started = true, .reason = service.reason + "; " + scope.reason};
    }
    return std::nullopt;
}

std::string ownExecutable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) {
        return {};
    }
    constexpr std::string_view kReplaced = " (deleted)";
    if (path.ends_with(kReplaced)) {
        path.erase(path.size() - kReplaced.size());
    }
    return path;
}

}  // namespace orvalia
