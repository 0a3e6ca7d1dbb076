// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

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

// The user manager is reached on the session bus. (Its private socket in XDG_RUNTIME_DIR does not
// complete GDBus's handshake: the connection times out.)

// Asks the user manager to start `service` (org.freedesktop.systemd1's
// StartTransientUnit) in the desktop's app.slice, at the manager's defaults for priority and
// output, in the home folder, running for as long as any process it started does and forgotten
// once it ended. Whether the manager took the job; false without a user manager.
bool startTransientService(const TransientService& service);

// How often the user manager has restarted the service this process runs in since it was last
// started by hand or by its timer (the service's NRestarts); none when this process runs in no
// service of a user manager.
std::optional<std::uint32_t> ownServiceRestarts();

}  // namespace orvalia
