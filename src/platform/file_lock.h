// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace orvalia {

// An exclusive lock on a lock file, held as long as the object lives, so that processes which
// read, change and write the same file of the app's do so one at a time. It locks the lock file
// (flock), never the data file itself: the data file is replaced by renaming, and a lock on a
// file that is renamed away protects nothing.
class FileLock {
public:
    // How long a lock that another holder keeps is waited for. A stopped or hung process, or a
    // home folder on a stalled network, must not hold up the window or the check: past this the
    // file counts as one that cannot be written. Writers hold their locks for milliseconds (a
    // few seconds for the largest catalog).
    static constexpr std::chrono::seconds kWaitLimit{5};

    // Waits until no other holder is left, for kWaitLimit at most, and no longer once `stop` is
    // requested (the lock is still taken when it is free then). Creates the lock file, and its
    // missing parent folders, when it is not there. Empty, with the reason in `error` when given,
    // when the file cannot be opened or locked, or another holder kept it.
    static std::optional<FileLock> acquire(const std::string& lockPath,
                                           std::string* error = nullptr, std::stop_token stop = {});

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    void release();

    int fd_ = -1;
};

}  // namespace orvalia
