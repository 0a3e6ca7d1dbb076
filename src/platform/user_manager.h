// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvalia {

// A program for the systemd user manager to run as a service of its own.
struct TransientService {
    // The unit's name, ending in ".service".
    std::string name;
    std::vector<std::string> argv;
    // NAME=VALUE pairs added to the manager's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The user manager is reached on the session bus when it is there, and otherwise on its own
// private socket in $XDG_RUNTIME_DIR/systemd (a session bus of another kind, or none, such as a
// service started before the desktop's bus, still has a manager).

// How asking the user manager for a unit went.
struct ManagerJob {
    bool managerReached = false;
    bool done = false;   // the unit started: its job ended as "done"
    std::string reason;  // why not, for a line
};

// Asks the user manager to start `service` (org.freedesktop.systemd1's StartTransientUnit) in
// the desktop's app.slice, at the manager's defaults for priority and output, in the home folder,
// running for as long as any process it started does and forgotten once it ended, and waits for
// the job's end: it is done once the program runs (a program that cannot be run, or an argument
// list the kernel refuses, fails the job). The arguments reach the program exactly as given, no
// "$" expanded. Arguments that are not UTF-8 cannot go over D-Bus: the manager is not asked, and
// environment entries that are not UTF-8 are left out.
ManagerJob startTransientService(const TransientService& service);

// Asks the user manager to move the running process `pid` (one this process started) into a
// transient scope `name` ("….scope") of its own in app.slice, out of the control group of this
// process's unit, so that it outlives that unit and none of its limits holds it; waits for the
// job's end.
ManagerJob moveIntoScope(const std::string& name, pid_t pid);

// How often the user manager has restarted the service this process runs in since it was last
// started by hand or by its timer (the service's NRestarts); none when this process runs in no
// service of a user manager.
std::optional<std::uint32_t> ownServiceRestarts();

}  // namespace orvalia
