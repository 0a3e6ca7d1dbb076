// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "check/known_builds.h"
#include "check/linked.h"

namespace orvalia {

// The window's side of the known builds: the newest builds of each catalog it shows become known,
// so that the background check never announces what the person has seen. The file is read and
// written on a thread of its own: waiting for a check that holds it never holds up the window.
class ShownBuildsRecorder {
public:
    explicit ShownBuildsRecorder(KnownBuildsFile file);
    // Records what was handed over and not yet recorded when the file is free, then stops: a
    // record that waits for another process's lock gives up, so quitting never waits on it.
    ~ShownBuildsRecorder();

    ShownBuildsRecorder(const ShownBuildsRecorder&) = delete;
    ShownBuildsRecorder& operator=(const ShownBuildsRecorder&) = delete;

    // The keys of the catalog the window shows now, in the catalog's order. A catalog that comes
    // before the last one was recorded replaces it.
    void record(std::vector<std::string> order);

private:
    void run();

    const KnownBuildsFile file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::vector<std::string>> pending_;  // guarded by mutex_
    bool stopping_ = false;                            // guarded by mutex_
    std::stop_source stop_;                            // ends a wait for the file's lock
    std::thread worker_;                               // started by the first record
};

}  // namespace orvalia
