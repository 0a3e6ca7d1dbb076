// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "state/content_state.h"

#include <algorithm>
#include <utility>

namespace orvalia {

void ContentState::notify(StateField field) {
    // While a batch is open, each field is queued once, in the order it first changed; otherwise
    // the observer hears it at once, and with no observer the change goes unreported.
    if (batchDepth_ > 0) {
        if (std::find(heldBack_.begin(), heldBack_.end(), field) == heldBack_.end()) {
            heldBack_.push_back(field);
        }
        return;
    }
    if (observer_) {
        observer_(field);
    }
}

void ContentState::batch(const std::function<void()>& writes) {
    ++batchDepth_;
    writes();
    // Only the outermost batch flushes. The queue is emptied before any observer runs, so an
    // observer that opens its own batch starts from an empty queue.
    if (--batchDepth_ > 0) {
        return;
    }
    const std::vector<StateField> changed = std::exchange(heldBack_, {});
    for (StateField field : changed) {
        notify(field);
    }
}

void ContentState::setPlistData(Catalog catalog) {
    // A catalog with the same identity as the one held is neither stored nor reported.
    if (plistData_ && plistData_->identity() == catalog.identity()) {
        return;
    }
    plistData_ = std::move(catalog);
    notify(StateField::PlistData);
}

void ContentState::setOrderedKeys(std::vector<std::string> keys) {
    // Equal lists are skipped so observers hear only real changes; the same holds for the setters
    // below.
    if (keys == orderedKeys_) {
        return;
    }
    orderedKeys_ = std::move(keys);
    notify(StateField::OrderedKeys);
}

void ContentState::setOrderedGroups(std::vector<std::string> groups) {
    if (groups == orderedGroups_) {
        return;
    }
    orderedGroups_ = std::move(groups);
    notify(StateField::OrderedGroups);
}

void ContentState::setSelectedVersion(std::string key) {
    if (key == selectedVersion_) {
        return;
    }
    selectedVersion_ = std::move(key);
    notify(StateField::SelectedVersion);
}

void ContentState::setShowmysheet(bool shown) {
    if (shown == showmysheet_) {
        return;
    }
    showmysheet_ = shown;
    notify(StateField::Showmysheet);
}

ContentState::Status ContentState::status() const {
    // Everything a LoadStatus observer shows is gathered into one value, so setters can compare
    // before and after as a whole.
    return Status{.loadProblem = loadProblem_,
                  .catalogFrom = catalogFrom_,
                  .expiredOn = expiredOn_,
                  .refreshProblem = refreshProblem_,
                  .catalogMirror = catalogMirror_,
                  .problemMirror = problemMirror_,
                  .retrying = retrying()};
}

void ContentState::notifyIfChanged(const Status& before) {
    // However many status fields changed, at most one LoadStatus notice follows, and none if the
    // snapshot is unchanged.
    if (status() != before) {
        notify(StateField::LoadStatus);
    }
}

void ContentState::setExpiredOn(std::optional<std::chrono::system_clock::time_point> expiredOn) {
    // Each status setter takes a snapshot, writes, then compares, so a write of the value already
    // held stays silent.
    const Status before = status();
    expiredOn_ = expiredOn;
    notifyIfChanged(before);
}

void ContentState::setCatalogMirror(std::string mirror) {
    const Status before = status();
    catalogMirror_ = std::move(mirror);
    notifyIfChanged(before);
}

void ContentState::loadStarted() {
    const Status before = status();
    ++loadsPending_;
    newestLoadStarted_ = std::chrono::system_clock::now();
    notifyIfChanged(before);
}

void ContentState::loadSucceeded() {
    const Status before = status();
    // The count is clamped at zero, so a finish without a matching start cannot drive it negative.
    loadsPending_ = std::max(0, loadsPending_ - 1);
    // Success clears every problem and the fallback's arrival time but keeps expiredOn_ and
    // catalogMirror_.
    loadProblem_.reset();
    catalogFrom_.reset();
    refreshProblem_.reset();
    problemMirror_.clear();
    notifyIfChanged(before);
}

void ContentState::loadFailed(LoadFailure reason, bool showingFallback,
                              std::optional<std::chrono::system_clock::time_point> fallbackArrived,
                              std::string lastTried) {
    const Status before = status();
    loadsPending_ = std::max(0, loadsPending_ - 1);
    problemMirror_ = std::move(lastTried);
    // A failure splits three ways. With a fallback shown, it records the fallback's arrival and
    // the load problem. With a catalog already held, it records a refresh problem, and also a load
    // problem only if that catalog came from a fallback. With nothing shown, it records only the
    // load problem. The mirror last tried is kept in every case.
    if (showingFallback) {
        catalogFrom_ = fallbackArrived;
        loadProblem_ = reason;
    } else if (plistData_) {
        // A catalog is shown and stays; when it is the cached one, its note says the new reason.
        refreshProblem_ = reason;
        if (catalogFrom_) {
            loadProblem_ = reason;
        }
    } else {
        loadProblem_ = reason;
    }
    notifyIfChanged(before);
}

}  // namespace orvalia
