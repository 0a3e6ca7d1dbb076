// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// Starts a program and reports its own CPU time and peak resident memory:
//
//   orvalia_peak_launcher REPORT PROGRAM [ARGUMENT...]
//
// writes "CPU-SECONDS PEAK-RSS-BYTES EXIT-STATUS" to REPORT and exits with the program's status.
// A child's ru_maxrss starts from the high-water mark of the process it was forked from, which
// exec keeps: started from a Python harness that holds large catalogs, the program would report
// the harness's peak. This launcher is small, so the figure is the program's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    pid_t child = 0;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 127;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 127;
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 127;
    }
    std::fprintf(report, "%.6f %ld %d\n", cpu, usage.ru_maxrss * 1024L, exitStatus);
    std::fclose(report);
    return exitStatus;
}
