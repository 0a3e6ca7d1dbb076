// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/deadline.h"

namespace orvalia::testing {

LockHolder::LockHolder(const std::string& lockPath) {
    // The parent folder is created first, so the child's open cannot fail on a missing directory.
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path());
    int readyPipe[2];
    int releasePipe[2];
    // The child writes one byte on readyPipe once it holds the lock. The parent keeps only
    // releasePipe's write end, and closing that end tells the child to exit.
    if (::pipe2(readyPipe, O_CLOEXEC) != 0 || ::pipe2(releasePipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here. No descriptor of the test's is kept but the
        // two pipes: a lock that the test holds must not be shared with this process.
        const int keep[2] = {std::min(readyPipe[1], releasePipe[0]),
                             std::max(readyPipe[1], releasePipe[0])};
        unsigned int from = 3;
        for (const int fd : keep) {
            if (static_cast<unsigned int>(fd) > from) {
                ::close_range(from, static_cast<unsigned int>(fd) - 1, 0);
            }
            from = std::max(from, static_cast<unsigned int>(fd) + 1);
        }
        ::close_range(from, UINT_MAX, 0);
        // The child opens its own descriptor, so the flock sits on an open file description that
        // the test process does not share.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(readyPipe[1], "x", 1) != 1) {
            ::_exit(1);
        }
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(releasePipe[0], &byte, 1);
            // read returns 0 once every write end is closed, either by release() or by the parent
            // exiting. EINTR is retried, and any other error also ends the child.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                ::_exit(0);
            }
        }
    }
    ::close(readyPipe[1]);
    ::close(releasePipe[0]);
    release_ = releasePipe[1];
    pollfd waiting{.fd = readyPipe[0], .events = POLLIN, .revents = 0};
    char byte = 0;
    // The lock counts as taken only when the fork succeeded and a byte arrived within kPatience. A
    // child that exits without writing makes poll report a hangup, read returns 0, and locked is
    // false.
    const bool locked = pid_ > 0 && ::poll(&waiting, 1, static_cast<int>(kPatience.count())) == 1 &&
                        ::read(readyPipe[0], &byte, 1) == 1;
    ::close(readyPipe[0]);
    if (!locked) {
        // The constructor throws, so the destructor will not run; release() is called here to
        // close the pipe and reap the child.
        release();
        throw std::runtime_error("the child process could not lock " + lockPath);
    }
}

LockHolder::~LockHolder() {
    release();
}

void LockHolder::release() {
    // Both fields are reset to -1, so a second call, such as the destructor after an explicit
    // release, does nothing.
    if (release_ >= 0) {
        ::close(release_);
        release_ = -1;
    }
    // waitpid blocks until the child has exited, so its descriptor and its flock are gone by the
    // time this returns.
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int openDescriptorsOf(pid_t pid, const std::string& path) {
    int count = 0;
    std::error_code error;
    // Counts /proc entries whose link target equals `path` exactly. Errors are swallowed, so a
    // process that has already exited gives 0.
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) {
            ++count;
        }
    }
    return count;
}

}  // namespace orvalia::testing
