// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "checker/catalog_tool.h"
#include "checker/command_line.h"

namespace orvalia::checker {

// A daily job that signs the catalog again with the options given (paths made absolute), so that
// its signature never expires while the catalog is served: a systemd user timer and service, and
// the same as a crontab line. An encrypted key needs --password-file, since no one is there to
// type the password.
std::vector<std::string> signingJobLines(const SignArguments& arguments,
                                         const std::string& program);

// Prints that job once the files it names can be read; false, with the problem printed, when one
// cannot.
bool printSigningJob(const SignArguments& arguments, const ToolEnvironment& environment);

}  // namespace orvalia::checker
