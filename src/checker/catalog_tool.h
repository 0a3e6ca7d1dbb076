// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace orvalia::checker {

// What the command line learns from its surroundings rather than from its arguments.
struct ToolEnvironment {
    bool colour = false;        // standard output is a terminal that wants colour
    std::string defaultCaFile;  // PEM file trusted when --ca-file is not given; empty: system
    std::string program;        // this program's absolute path, for the job that sign prints
};

// Whether to colour output: only on a terminal, never when NO_COLOR is set to anything or the
// terminal is "dumb".
bool wantsColour(bool stdoutIsTerminal, const char* noColor, const char* term);

// The `orvalia-catalog` command line: `args` without the program name. Prints its report (or
// help, or a usage error) on standard output and returns the exit status: 0 no errors, 1 errors,
// 2 the catalog could not be read or the command line was wrong.
int runCatalogTool(const std::vector<std::string>& args, const ToolEnvironment& environment);

}  // namespace orvalia::checker
