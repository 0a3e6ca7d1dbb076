// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvalia {

// The inputs that a command line names (the catalog checker's files, pipes and standard input),
// read with a bound. Failures come back as values; nothing here prints or throws.

// What reading an input named on a command line brought: its bytes, or how it failed.
struct InputContents {
    enum class Failure {
        None,
        CannotOpen,  // `systemError` says why
        IsFolder,
        TooLarge,    // over the limit it was read with
        CannotRead,  // `systemError` says why
    };
    std::optional<std::string> bytes;
    Failure failure = Failure::None;
    std::string systemError;
};
// The bytes behind a path, at most `maxBytes`: a regular file over the limit is refused by its
// size, unread; a pipe or a device (such as /dev/fd/N from a shell's process substitution) has
// none and is read up to the limit. Waits for a pipe's writer, as a command's input does.
InputContents readInputAtMost(const std::string& path, std::size_t maxBytes);
// The same for standard input; redirected from a file, it is refused by what is left of it.
InputContents readStandardInputAtMost(std::size_t maxBytes);

// Why the file at the path cannot be opened for reading, as the system describes it; absent when
// it can. Never waits for a pipe's writer.
std::optional<std::string> readAccessError(const std::string& path);

}  // namespace orvalia
