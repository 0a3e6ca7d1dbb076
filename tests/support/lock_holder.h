// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>

namespace orvalia::testing {

// The lock on a lock file held by another process, as a stopped or hung instance of the app, or
// one on a stalled network home folder, would hold it: a child process that takes the flock and
// keeps it until it is released or this object goes.
class LockHolder {
public:
    // Returns once the child holds the lock; throws when it could not take it.
    explicit LockHolder(const std::string& lockPath);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the child; the lock is free when this returns.
    void release();

private:
    pid_t pid_ = -1;
    int release_ = -1;  // the child holds the lock until this is closed
};

// How many open descriptors of the process `pid` refer to `path`: a process that waits for a
// lock keeps its lock file open while it waits.
int openDescriptorsOf(pid_t pid, const std::string& path);

}  // namespace orvalia::testing
