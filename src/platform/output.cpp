// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/output.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace orvalia {

namespace {

// The line is built before the lock is taken, so the lock covers only the write and the flush. One
// mutex serves both streams, so lines on standard output and standard error never interleave.
void writeLine(std::FILE* stream, std::string_view text) {
    static std::mutex mutex;
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    const std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void printLine(std::string_view text) {
    writeLine(stdout, text);
}

void printErrorLine(std::string_view text) {
    writeLine(stderr, text);
}

bool standardOutputIsTerminal() {
    // isatty gives 1 only for a terminal, and 0 for a pipe, a file or a failure.
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace orvalia
