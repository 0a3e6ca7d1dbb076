// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/file_system.h"

namespace orvalia {

namespace {

// Fills `error` when the caller gave one and returns an empty lock, so each failure below is a
// single return.
std::optional<FileLock> failed(std::string* error, std::string reason) {
    if (error != nullptr) {
        *error = std::move(reason);
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const std::string& lockPath, std::string* error,
                                          std::stop_token stop) {
    // A path holding a NUL would be cut short by open, which then opens a different file, so it is
    // refused with EINVAL's message.
    if (lockPath.empty() || lockPath.find('\0') != std::string::npos) {
        return failed(error, std::generic_category().message(EINVAL));
    }
    const std::filesystem::path path(lockPath);
    if (path.has_parent_path()) {
        if (auto problem = createDirectory(path.parent_path().string())) {
            return failed(error, std::move(*problem));
        }
    }
    // O_NOFOLLOW refuses a symbolic link as the lock file; O_CLOEXEC keeps a child process from
    // inheriting the descriptor and with it the lock.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return failed(error, std::generic_category().message(errno));
    }
    // flock has no time limit of its own: the lock is tried again after a pause that grows to
    // kLongestPause, which also bounds how long a lock that is let go stays untaken.
    constexpr std::chrono::milliseconds kLongestPause{20};
    const auto giveUp = std::chrono::steady_clock::now() + kWaitLimit;
    std::chrono::milliseconds pause{1};
    std::mutex pauseMutex;
    std::condition_variable_any stopped;
    for (;;) {
        // LOCK_NB keeps flock from blocking, so the wait can be bounded and stopped by the loop
        // around it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return FileLock(fd);
        }
        const int lockError = errno;
        if (lockError == EINTR) {
            continue;
        }
        if (lockError != EWOULDBLOCK) {
            ::close(fd);
            return failed(error, std::generic_category().message(lockError));
        }
        const auto now = std::chrono::steady_clock::now();
        // Stop is checked only after a failed try, so a lock that is free when the stop comes is
        // still taken.
        if (stop.stop_requested() || now >= giveUp) {
            ::close(fd);
            return failed(error, stop.stop_requested()
                                     ? lockPath + " is locked by another holder"
                                     : lockPath + " stayed locked by another holder for " +
                                           std::to_string(kWaitLimit.count()) + " s");
        }
        std::unique_lock lock(pauseMutex);
        // The predicate never holds, so this only sleeps, waking early on a stop request; the
        // sleep never passes giveUp. Pauses go 1, 2, 4, 8, 16, then 20 ms each.
        stopped.wait_for(lock, stop,
                         std::min<std::chrono::steady_clock::duration>(pause, giveUp - now),
                         [] { return false; });
        pause = std::min(pause * 2, kLongestPause);
    }
}

// The moved-from lock is left at -1, so its destructor closes nothing.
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
