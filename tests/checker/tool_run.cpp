// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/fixtures.h"

namespace orvalia::checker::runs {

namespace {

// Starts the program named by its second argument and writes that program's own peak resident
// memory, in KiB, to the file named by its first. A spawned child's figure starts from the
// high-water mark of the process that spawned it, since exec keeps it: spawned from this test
// process, which has held large catalogs by then, the tool would report their peak.
constexpr const char* kPeakLauncher = R"(import os, sys
child = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ)
_, status, usage = os.wait4(child, 0)
with open(sys.argv[1], "w") as report:
    report.write(str(usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status)))";

}  // namespace

// The lambda runs once, on the first call, so every test in this process shares one folder.
// mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern's own writable buffer is
// passed. If it fails, the call throws instead of returning a path that does not exist.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = ::testing::TempDir() + "orvalia-catalog-tool-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder in " + ::testing::TempDir());
        }
        return pattern + "/";
    }();
    return folder;
}

ToolRun runProgram(std::vector<std::string> words, const std::string& stdinFile,
                   const std::vector<std::pair<std::string, std::string>>& environment, Peak peak) {
    // Starts with status -1 and empty texts, which is what the early returns below hand back when
    // the pipe or the spawn fails.
    ToolRun run;
    // Every measured run in this process writes the same file. Each run reads it only after its
    // own child has been waited for.
    const std::string peakFile = scratchFolder() + "peak.txt";
    if (peak == Peak::Measured) {
        // The launcher sees sys.argv as ["-c", peakFile, program, args...], so argv[1] is the
        // report file and argv[2:] is the program's own argument list.
        words.insert(words.begin(), {"python3", "-c", kPeakLauncher, peakFile});
    }
    // These pointers point into the strings held by words, so words must not change size or
    // content until the spawn has happened.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    // Added variables are appended after the inherited ones, and no inherited variable of the same
    // name is removed.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int output[2];
    // With O_CLOEXEC, neither pipe end is inherited through exec. The child's only write end is
    // the copy that dup2 puts on its standard output.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return run;
    }
    // Standard error goes to a file instead of a second pipe. Reading standard output to its end
    // therefore cannot stall behind a child blocked on a full error pipe.
    const std::string errorFile = scratchFolder() + "stderr.txt";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinFile.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned =
        ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // The parent's write end is already closed, so the read loop ends once the child's copy
    // closes. After a failed spawn, the read end is closed too and status stays -1.
    if (spawned != 0) {
        ::close(output[0]);
        return run;
    }
    char buffer[4096];
    // Reads until end of file, retrying after a signal interruption and stopping on any other
    // error.
    for (;;) {
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1, the same as a child that never ran.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (peak == Peak::Measured) {
        // The "0" prefix turns an empty report into "0", so stol returns 0 instead of throwing. A
        // report of "51234" reads as "051234", which is 51234.
        run.peakKiB = std::stol("0" + orvalia::testing::readFile(peakFile));
    }
    // Read after waitpid, so the child has finished writing. The file was truncated when this
    // child was spawned.
    run.errors = orvalia::testing::readFile(errorFile);
    return run;
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& stdinFile, Peak peak) {
    // The tool's path is the first word, and no variables are added to the environment.
    std::vector<std::string> words = {ORVALIA_CATALOG_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    return runProgram(std::move(words), stdinFile, {}, peak);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace orvalia::checker::runs
