// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// startApp and ownExecutable as a process, for program_start_test.py:
//
//   program_start_probe start TOKEN APP-ID PROGRAM [ARGUMENT...]   startApp: exit 0 if started as
//       it should, 1 if not at all, 3 if only inside the starter's unit (the reason on stderr)
//   program_start_probe start-listed TOKEN APP-ID FILE   the same with the command line read from
//       FILE, NUL-separated, so that no shell or service manager sees its bytes on the way
//   program_start_probe upgraded SOURCE APP-ID RECORD   replaces its own file with a copy of
//       SOURCE (a package upgrade), then starts itself by ownExecutable() to record
//   program_start_probe record FILE [ARGUMENT...]   writes how it was started to FILE: its
//       priority, I/O class, folder, standard output, unit (its cgroup), program, then its
//       environment; and its arguments, NUL-separated, to FILE.args
//   program_start_probe record-and-stay FILE [ARGUMENT...]   the same, its process id in
//       FILE.pid, then stays as a window does, until it is ended (a minute at most)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_start.h"

extern char** environ;

namespace {

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;

std::string link(const char* path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

// The last part of the cgroup path this process runs in: its unit.
std::string unit() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line;
    std::string unit;
    while (std::getline(cgroups, line)) {
        // The unified hierarchy, or systemd's own named one beside version 1 controllers.
        if (line.starts_with("0::") || line.find(":name=systemd:") != std::string::npos) {
            unit = line.substr(line.rfind('/') + 1);
        }
    }
    return unit;
}

int record(const std::string& file, const std::vector<std::string>& arguments) {
    {
        std::ofstream out(file + ".args", std::ios::binary);
        for (const std::string& argument : arguments) {
            out << argument << '\0';
        }
    }
    std::ostringstream text;
    text << "nice=" << getpriority(PRIO_PROCESS, 0) << "\n"
         << "io=" << (syscall(SYS_ioprio_get, kIoprioWhoProcess, 0) >> kIoprioClassShift) << "\n"
         << "cwd=" << std::filesystem::current_path().string() << "\n"
         << "stdout=" << link("/proc/self/fd/1") << "\n"
         << "unit=" << unit() << "\n"
         << "exe=" << link("/proc/self/exe") << "\n";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        text << *entry << '\0';
    }
    {
        std::ofstream out(file + ".part", std::ios::binary);
        out << text.str();
    }
    std::filesystem::rename(file + ".part", file);
    return 0;
}

// 0 when it started as it should, 1 and the reason when not at all, 3 and the reason when only
// inside the starter's own unit.
int reportStart(const std::optional<orvalia::StartProblem>& problem) {
    if (!problem) {
        return 0;
    }
    std::fprintf(stderr, "%s\n", problem->reason.c_str());
    return problem->started ? 3 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "record") {
        return record(args[1], {args.begin() + 2, args.end()});
    }
    if (args.size() >= 2 && args[0] == "record-and-stay") {
        std::ofstream(args[1] + ".pid") << getpid() << "\n";
        record(args[1], {args.begin() + 2, args.end()});
        sleep(60);
        return 0;
    }
    if (args.size() == 4 && args[0] == "start-listed") {
        std::ifstream listed(args[3], std::ios::binary);
        orvalia::AppCommand command{.appId = args[2], .argv = {}};
        for (std::string argument; std::getline(listed, argument, '\0');) {
            command.argv.push_back(argument);
        }
        return reportStart(orvalia::startApp(command, args[1]));
    }
    if (args.size() >= 4 && args[0] == "start") {
        const orvalia::AppCommand command{.appId = args[2], .argv = {args.begin() + 3, args.end()}};
        return reportStart(orvalia::startApp(command, args[1]));
    }
    if (args.size() == 4 && args[0] == "upgraded") {
        const std::filesystem::path own = link("/proc/self/exe");
        std::filesystem::remove(own);
        std::filesystem::copy_file(args[1], own);
        const orvalia::AppCommand command{.appId = args[2],
                                          .argv = {orvalia::ownExecutable(), "record", args[3]}};
        return reportStart(orvalia::startApp(command, "token-9"));
    }
    std::fprintf(stderr, "usage: see the head of program_start_probe.cpp\n");
    return 2;
}
