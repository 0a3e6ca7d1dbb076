// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/shown_builds.h"

#include <utility>

#include "check/check_lines.h"
#include "platform/output.h"

namespace orvalia {

ShownBuildsRecorder::ShownBuildsRecorder(KnownBuildsFile file) : file_(std::move(file)) {}

// stopping_ is set under the mutex so the worker's wait sees it; request_stop makes a record that
// waits for the file's lock give up, and join waits for the worker to end.
ShownBuildsRecorder::~ShownBuildsRecorder() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.request_stop();
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ShownBuildsRecorder::record(std::vector<std::string> order) {
    {
        const std::lock_guard lock(mutex_);
        // A newer order replaces one the worker has not taken yet; only the latest counts.
        pending_ = std::move(order);
        if (!worker_.joinable()) {
            // The worker is started under the mutex by the first record, so there is only ever
            // one.
            worker_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_all();
}

void ShownBuildsRecorder::run() {
    bool reported = false;
    for (;;) {
        std::vector<std::string> order;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return pending_.has_value() || stopping_; });
            // Pending work comes before stopping: an order handed over before the destructor is
            // still attempted, with the stop already requested.
            if (!pending_) {
                return;
            }
            order = std::move(*pending_);
            pending_.reset();
        }
        // One line for a run, not one for every catalog the window shows.
        if (auto error = file_.recordShown(order, stop_.get_token()); error && !reported) {
            printErrorLine(unkeptLine(CheckState::KnownBuilds, file_.path(), *error));
            reported = true;
        }
    }
}

}  // namespace orvalia
