// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

namespace orvalia {

namespace {

std::optional<FileLock> failed(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const std::string& lockPath, std::string* error) {
    if (lockPath.empty() || lockPath.find('\0') != std::string::npos) {
        return failed(error, std::generic_category().message(EINVAL));
    }
    const std::filesystem::path path(lockPath);
    if (path.has_parent_path()) {
        if (auto problem = createDirectory(path.parent_path().string())) {
            return failed(error, std::move(*problem));
        }
    }
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return failed(error, std::generic_category().message(errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int lockError = errno;
            ::close(fd);
            return failed(error, std::generic_category().message(lockError));
        }
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    // Closing the only descriptor of the open file ends its lock.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace orvalia
