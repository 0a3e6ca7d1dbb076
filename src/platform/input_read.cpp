// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/input_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/descriptor_reads.h"

namespace orvalia {

namespace {

// Reads an input that is open on `fd`, whose size, when it is a regular file, is known from
// `status` and `offset` (where reading starts).
InputContents readOpenInput(int fd, const struct stat& status, off_t offset, std::size_t maxBytes) {
    if (S_ISREG(status.st_mode) && offset >= 0 && status.st_size > offset &&
        static_cast<std::uintmax_t>(status.st_size - offset) > maxBytes) {
        return {
            .bytes = std::nullopt, .failure = InputContents::Failure::TooLarge, .systemError = {}};
    }
    std::string bytes;
    if (S_ISREG(status.st_mode) && status.st_size > offset) {
        bytes.reserve(static_cast<std::size_t>(status.st_size - std::max<off_t>(offset, 0)) + 1);
    }
    // One byte past the limit tells an input of exactly the limit from a longer one.
    if (const int error = readUpTo(fd, bytes, maxBytes + 1); error != 0) {
        return {.bytes = std::nullopt,
                .failure = InputContents::Failure::CannotRead,
                .systemError = describeError(error)};
    }
    if (bytes.size() > maxBytes) {
        return {
            .bytes = std::nullopt, .failure = InputContents::Failure::TooLarge, .systemError = {}};
    }
    return {.bytes = std::move(bytes), .failure = InputContents::Failure::None, .systemError = {}};
}

}  // namespace

InputContents readInputAtMost(const std::string& path, std::size_t maxBytes) {
    const auto cannotOpen = [](int error) {
        return InputContents{.bytes = std::nullopt,
                             .failure = InputContents::Failure::CannotOpen,
                             .systemError = describeError(error)};
    };
    if (path.find('\0') != std::string::npos) {
        return cannotOpen(EINVAL);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return cannotOpen(errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return cannotOpen(error);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        return {
            .bytes = std::nullopt, .failure = InputContents::Failure::IsFolder, .systemError = {}};
    }
    InputContents contents = readOpenInput(fd, status, 0, maxBytes);
    ::close(fd);
    return contents;
}

InputContents readStandardInputAtMost(std::size_t maxBytes) {
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        status = {};  // read as a stream, as a closed one fails its first read
    }
    return readOpenInput(STDIN_FILENO, status, ::lseek(STDIN_FILENO, 0, SEEK_CUR), maxBytes);
}

std::optional<std::string> readAccessError(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return describeError(EINVAL);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return describeError(errno);
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace orvalia
