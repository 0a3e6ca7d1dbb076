// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "checker/catalog_tool.h"
#include "checker/command_line.h"

namespace orvalia::checker {

// The commands of orvalia-catalog, each reading its input, checking and writing its output; each
// returns the exit status (catalog_tool.h).
int runCheck(const CheckArguments& arguments, const ToolEnvironment& environment);
int runNews(const NewsArguments& arguments, const ToolEnvironment& environment);
int runSign(const SignArguments& arguments, const ToolEnvironment& environment);
int runMirrors(const MirrorsArguments& arguments, const ToolEnvironment& environment);

// A problem of the checker itself, on standard error: "orvalia-catalog: PROBLEM".
void printProblem(std::string_view problem);
// A problem with the command line: printed, with where to look for help; the exit status.
int usageError(std::string_view problem);

}  // namespace orvalia::checker
