// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/catalog_tool.h"

#include <string_view>

#include "checker/command_line.h"
#include "checker/commands.h"
#include "generated/build_config.h"
#include "platform/output.h"

namespace orvalia::checker {

namespace {

// The program name that starts every problem line; the "Try" line in usageError spells the same
// name out in full.
constexpr std::string_view kProgram = "orvalia-catalog";

}  // namespace

// Every problem of the checker itself goes to standard error with the program name in front, for
// example "orvalia-catalog: unknown option --x".
void printProblem(std::string_view problem) {
    printErrorLine(std::string(kProgram) + ": " + std::string(problem));
}

// Returns 2, the exit status for a wrong command line, after pointing to the help.
int usageError(std::string_view problem) {
    printProblem(problem);
    printErrorLine("Try 'orvalia-catalog --help'.");
    return 2;
}

// NO_COLOR counts only when non-empty: NO_COLOR="" on a terminal with TERM=xterm still gives
// colour. A missing TERM also gives colour.
bool wantsColour(bool stdoutIsTerminal, const char* noColor, const char* term) {
    if (!stdoutIsTerminal || (noColor != nullptr && *noColor != '\0')) {
        return false;
    }
    return term == nullptr || std::string_view(term) != "dumb";
}

// A bare invocation prints the help on standard error and exits 2; help that was asked for goes to
// standard output and exits 0.
int runCatalogTool(const std::vector<std::string>& args, const ToolEnvironment& environment) {
    const CommandLine line = parseCommandLine(args);
    const auto help = helpLines(!environment.defaultCaFile.empty());
    switch (line.action) {
        case CommandLine::Action::HelpAsUsage:
            for (const std::string& text : help) {
                printErrorLine(text);
            }
            return 2;
        case CommandLine::Action::Help:
            for (const std::string& text : help) {
                printLine(text);
            }
            return 0;
        case CommandLine::Action::Version:
            printLine(std::string(kProgram) + " (Orvalia Helper) " + build::kVersion);
            return 0;
        case CommandLine::Action::UsageProblem:
            return usageError(line.problem);
        case CommandLine::Action::News:
            return runNews(line.news, environment);
        case CommandLine::Action::Sign:
            return runSign(line.sign, environment);
        case CommandLine::Action::Mirrors:
            return runMirrors(line.mirrors, environment);
        case CommandLine::Action::Check:
            break;
    }
    // Reached only by Check, which breaks out of the switch; every other action has returned
    // above.
    return runCheck(line.arguments, environment);
}

}  // namespace orvalia::checker
