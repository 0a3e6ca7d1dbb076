// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvalia {

// Starts a program that outlives the caller: `argv` (its first element a path, run as it is,
// never through a shell) with this process's environment and the `extra` variables. Under a
// systemd user manager, the program moves to a scope of its own, so that it keeps running when
// the caller's service ends. Whether it started.
bool startDetachedProgram(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& extra);

// The path of the running executable; empty when it cannot be read.
std::string ownExecutable();

}  // namespace orvalia
