// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/loader.h"
#include "state/content_state.h"

namespace orvalia {

// The main screen. A cheap handle: copies reach the same state, as the screen's views and its
// pending loads each hold one.
class ContentView {
public:
    // `plistURL` is the catalog's address (CatalogSource); `loader` fetches it.
    ContentView(std::shared_ptr<CatalogLoader> loader, std::string plistURL);

    const std::string& plistURL() const { return plistURL_; }
    ContentState& state() const { return *state_; }

    // Starts one GET of the catalog and returns at once. On success the main thread stores the
    // catalog, its keys and the first key as the selection, then runs `followUp`, if any.
    void loadData(std::function<void()> followUp = {}) const;
    // Rebuilds the release group names from the current keys.
    void preparegrp() const;

    // The version picker sheet's refresh: a load that regroups once its keys are stored.
    void refresh() const;
    // "Try again" under a problem: starts one load unless one is under way. Whether it did.
    bool tryAgain() const;
    // The network came back: one new load when the last one failed and no fresh catalog is
    // shown. Whether it started one.
    bool networkBack() const;
    // A build row of the sheet: select it, then close the sheet.
    void chooseBuild(const std::string& key) const;
    // A notification's build, which its check found in a catalog it had at `seen`: chosen as a
    // row of the sheet would be, once a catalog at least that new is shown. A shown catalog that
    // was asked for before then is loaded again first (a 304 when it did not change), unless a
    // load asked after then is under way. A key the catalog does not list changes nothing.
    void showBuild(const std::string& key, std::chrono::system_clock::time_point seen) const;
    // The picker button.
    void presentSheet() const;
    // The user swiped the sheet away; the selection stays.
    void dismissSheet() const;

    ScreenState screenState() const;
    // The chosen build's entry, when the catalog holds a dictionary under the selected key.
    std::optional<CatalogEntry> selectedEntry() const;

private:
    std::string plistURL_;
    std::shared_ptr<ContentState> state_;
    std::shared_ptr<CatalogLoader> loader_;
};

}  // namespace orvalia
