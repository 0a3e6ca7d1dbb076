// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/loader.h"

namespace orvalia {

// The main screen's fields that the screens read and the catalog code writes.
// LoadStatus stands for the fields that say why no fresh catalog is shown, or that the shown one
// is out of date (see ContentState).
enum class StateField {
    PlistData,
    OrderedKeys,
    OrderedGroups,
    SelectedVersion,
    Showmysheet,
    LoadStatus,
};

// What the main screen shows, read from the state alone.
enum class ScreenState {
    Loading,  // no catalog yet
    Empty,    // a catalog whose "order" is empty
    Ready,    // a catalog with at least one listed build
};

// The main screen's state. One object for the window's whole life, shared by every handle on
// the screen and by every pending load. Used on the main thread only. Each write that changes a
// field notifies the observer once, after the field holds its new value; inside `batch` the
// notifications wait until every write of the batch is done, so no observer sees half of it.
class ContentState {
public:
    using Observer = std::function<void(StateField)>;

    const std::optional<Catalog>& plistData() const { return plistData_; }
    const std::vector<std::string>& orderedKeys() const { return orderedKeys_; }
    const std::vector<std::string>& orderedGroups() const { return orderedGroups_; }
    const std::string& selectedVersion() const { return selectedVersion_; }
    bool showmysheet() const { return showmysheet_; }

    void setPlistData(Catalog catalog);
    void setOrderedKeys(std::vector<std::string> keys);
    void setOrderedGroups(std::vector<std::string> groups);
    void setSelectedVersion(std::string key);
    void setShowmysheet(bool shown);

    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // Runs `writes`, then notifies each field they changed once, in the order first changed.
    void batch(const std::function<void()>& writes);

    // Why the last load brought no catalog; absent once one arrives.
    const std::optional<LoadFailure>& loadProblem() const { return loadProblem_; }
    // Set while the shown catalog is the cached one that arrived then, because no fresh one
    // could be had.
    const std::optional<std::chrono::system_clock::time_point>& catalogFrom() const {
        return catalogFrom_;
    }
    // Set while the shown catalog, fresh or kept, is signed with an expiry that had passed when
    // it arrived: the time it expired.
    const std::optional<std::chrono::system_clock::time_point>& expiredOn() const {
        return expiredOn_;
    }
    void setExpiredOn(std::optional<std::chrono::system_clock::time_point> expiredOn);
    // The mirror the shown catalog came from (its folder); empty: the build's own host.
    const std::string& catalogMirror() const { return catalogMirror_; }
    void setCatalogMirror(std::string mirror);
    // The mirror that the last failed load tried last, while its problem is shown; empty when
    // that was the build's own host.
    const std::string& problemMirror() const { return problemMirror_; }
    // Why the last load failed while a catalog was already shown (the sheet says it).
    const std::optional<LoadFailure>& refreshProblem() const { return refreshProblem_; }
    int loadsPending() const { return loadsPending_; }
    // A load is under way while a problem is shown: a new attempt would only repeat it.
    bool retrying() const { return loadProblem_.has_value() && loadsPending_ > 0; }

    // The loader's side: a load started; it brought a catalog (after the three writes); it
    // failed. LoadStatus is notified only when what the screen shows of these changes, so a
    // load that goes well notifies nothing new.
    void loadStarted();
    void loadSucceeded();
    void loadFailed(LoadFailure reason, bool showingFallback,
                    std::optional<std::chrono::system_clock::time_point> fallbackArrived,
                    std::string lastTried);

    // When the server was last asked for the shown catalog: the start of the load that brought
    // it, or, for a kept one shown because no fresh one came, when that one arrived. Not shown
    // on any screen, so never notified.
    const std::optional<std::chrono::system_clock::time_point>& catalogAsked() const {
        return catalogAsked_;
    }
    void setCatalogAsked(std::chrono::system_clock::time_point asked) { catalogAsked_ = asked; }
    // When the newest load still under way started.
    const std::optional<std::chrono::system_clock::time_point>& newestLoadStarted() const {
        return newestLoadStarted_;
    }
    // A build to select once a catalog that lists it is applied (one a notification announced),
    // instead of the catalog's first; taken by the catalog's writes.
    void wantBuild(std::string key) { wantedBuild_ = std::move(key); }
    std::optional<std::string> takeWantedBuild() { return std::exchange(wantedBuild_, {}); }

private:
    void notify(StateField field);
    struct Status {
        std::optional<LoadFailure> loadProblem;
        std::optional<std::chrono::system_clock::time_point> catalogFrom;
        std::optional<std::chrono::system_clock::time_point> expiredOn;
        std::optional<LoadFailure> refreshProblem;
        std::string catalogMirror;
        std::string problemMirror;
        bool retrying = false;
        bool operator==(const Status&) const = default;
    };
    Status status() const;
    void notifyIfChanged(const Status& before);

    std::optional<Catalog> plistData_;
    std::vector<std::string> orderedKeys_;
    std::vector<std::string> orderedGroups_;
    std::string selectedVersion_;
    bool showmysheet_ = false;
    std::optional<LoadFailure> loadProblem_;
    std::optional<std::chrono::system_clock::time_point> catalogFrom_;
    std::optional<std::chrono::system_clock::time_point> expiredOn_;
    std::optional<LoadFailure> refreshProblem_;
    std::string catalogMirror_;
    std::string problemMirror_;
    int loadsPending_ = 0;
    std::optional<std::chrono::system_clock::time_point> catalogAsked_;
    std::optional<std::chrono::system_clock::time_point> newestLoadStarted_;
    std::optional<std::string> wantedBuild_;
    Observer observer_;
    int batchDepth_ = 0;
    std::vector<StateField> heldBack_;
};

}  // namespace orvalia
