// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "state/content_view.h"

#include <algorithm>
#include <utility>

#include "catalog/grouping.h"
#include "catalog/signature_check.h"

namespace orvalia {

ContentView::ContentView(std::shared_ptr<CatalogLoader> loader, std::string plistURL)
    : plistURL_(std::move(plistURL)),
      state_(std::make_shared<ContentState>()),
      loader_(std::move(loader)) {}

namespace {

// The writes of a load that brought a catalog, in their order, then the follow-up's.
void applyCatalog(ContentState& state, LoadedCatalog loaded,
                  const std::function<void()>& followUp) {
    std::string first = loaded.order.empty() ? std::string() : loaded.order.front();
    state.setPlistData(std::move(loaded.catalog));
    state.setOrderedKeys(std::move(loaded.order));
    const std::optional<std::string> wanted = state.takeWantedBuild();
    const bool listed = wanted && std::find(state.orderedKeys().begin(), state.orderedKeys().end(),
                                            *wanted) != state.orderedKeys().end();
    state.setSelectedVersion(listed ? *wanted : std::move(first));
    // Judged when the catalog arrives, as the kept catalog's time is.
    std::optional<std::chrono::system_clock::time_point> expiredOn;
    if (loaded.expires && catalogExpiredAt(*loaded.expires, secondsNow())) {
        expiredOn = std::chrono::system_clock::time_point(std::chrono::seconds(*loaded.expires));
    }
    state.setExpiredOn(expiredOn);
    state.setCatalogMirror(std::move(loaded.mirror));
    // With no builds there is no picker button, and the sheet goes with it; a notification's
    // build is shown on the main screen.
    if (state.orderedKeys().empty() || listed) {
        state.setShowmysheet(false);
    }
    if (followUp) {
        followUp();
    }
}

}  // namespace

void ContentView::loadData(std::function<void()> followUp) const {
    state_->loadStarted();
    const auto asked = std::chrono::system_clock::now();
    loader_->load(
        plistURL_,
        [state = state_, followUp, asked](LoadedCatalog loaded) {
            // The catalog, its keys, the selection and the follow-up's writes reach the screens
            // as one change.
            state->batch([&] {
                applyCatalog(*state, std::move(loaded), followUp);
                state->setCatalogAsked(asked);
                state->loadSucceeded();
            });
        },
        [state = state_, followUp](FailedLoad failed) {
            state->batch([&] {
                // The last good catalog stands in only where no catalog is shown yet.
                const bool useFallback = !state->plistData() && failed.fallback.has_value();
                if (useFallback) {
                    applyCatalog(*state, std::move(*failed.fallback), followUp);
                    state->setCatalogAsked(failed.fallbackArrived);
                }
                state->loadFailed(failed.reason, useFallback, failed.fallbackArrived,
                                  std::move(failed.lastTried));
            });
        });
}

namespace {

void regroup(ContentState& state) {
    state.setOrderedGroups(releaseGroupNames(state.orderedKeys()));
}

}  // namespace

void ContentView::preparegrp() const {
    regroup(*state_);
}

void ContentView::refresh() const {
    // The follow-up holds the state only: a handle on the whole screen would hold the loader,
    // and through it the HTTP client, from inside the client's own pending transfer.
    loadData([state = state_] { regroup(*state); });
}

bool ContentView::tryAgain() const {
    if (state_->loadsPending() > 0) {
        return false;
    }
    if (state_->plistData()) {
        refresh();
    } else {
        loadData();
    }
    return true;
}

bool ContentView::networkBack() const {
    const bool freshShown = state_->plistData() && !state_->catalogFrom();
    if (!state_->loadProblem() || freshShown || state_->loadsPending() > 0) {
        return false;
    }
    return tryAgain();
}

void ContentView::chooseBuild(const std::string& key) const {
    state_->setSelectedVersion(key);
    state_->setShowmysheet(false);
}

void ContentView::showBuild(const std::string& key,
                            std::chrono::system_clock::time_point seen) const {
    const auto& asked = state_->catalogAsked();
    if (state_->plistData() && asked && *asked >= seen) {
        const auto& keys = state_->orderedKeys();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            state_->batch([&] { chooseBuild(key); });
        }
        return;
    }
    state_->wantBuild(key);
    const auto& started = state_->newestLoadStarted();
    if (state_->loadsPending() > 0 && started && *started >= seen) {
        return;
    }
    if (state_->plistData()) {
        refresh();
    } else {
        loadData();
    }
}

void ContentView::presentSheet() const {
    state_->setShowmysheet(true);
}

void ContentView::dismissSheet() const {
    state_->setShowmysheet(false);
}

ScreenState ContentView::screenState() const {
    if (!state_->plistData()) {
        return ScreenState::Loading;
    }
    return state_->orderedKeys().empty() ? ScreenState::Empty : ScreenState::Ready;
}

std::optional<CatalogEntry> ContentView::selectedEntry() const {
    if (!state_->plistData()) {
        return std::nullopt;
    }
    return entryFor(*state_->plistData(), state_->selectedVersion());
}

}  // namespace orvalia
