// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace orvalia {

// An exclusive lock on a lock file, held as long as the object lives, so that processes which
// read, change and write the same file of the app's do so one at a time. It locks the lock file
// (flock), never the data file itself: the data file is replaced by renaming, and a lock on a
// file that is renamed away protects nothing.
class FileLock {
public:
    // Waits until no other holder is left. Creates the lock file, and its missing parent
    // folders, when it is not there. Empty, with the reason in `error` when given, when the file
    // cannot be opened or locked.
    static std::optional<FileLock> acquire(const std::string& lockPath,
                                           std::string* error = nullptr);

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
