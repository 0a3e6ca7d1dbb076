// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvalia::checker::runs {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output: the report
    std::string errors;  // standard error: the checker's own problems
    long peakKiB = 0;    // the tool's peak resident memory, when it was measured
};

// A folder of this process's own, ending in "/": CTest runs each test as a process of its own,
// several at a time, so a fixed file name in the shared temporary folder would be written by two
// at once.
const std::string& scratchFolder();

enum class Peak { Unmeasured, Measured };

// Runs a program (found on PATH) with its output on a pipe, standard input from a file, and
// `environment` added to this process's. Spawned, not forked: the tests' servers run threads.
ToolRun runProgram(std::vector<std::string> words, const std::string& stdinFile = "/dev/null",
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   Peak peak = Peak::Unmeasured);

// Runs the real orvalia-catalog, as a publisher's CI would.
ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
                Peak peak = Peak::Unmeasured);

bool contains(const std::string& text, const std::string& part);

}  // namespace orvalia::checker::runs
