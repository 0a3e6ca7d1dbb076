/*
 * Loads the catalog through a shared loader and writes the result into a `ContentState` that both
 * the view and the loader's callback hold. Each setter of the state compares with the stored value
 * and calls the observer only on a real change. `batch` holds those calls back until its outermost
 * level ends, then sends each changed field once. The screen derives Loading, Empty or Ready from
 * the stored catalog and keys, while the selection and the sheet's visibility are written directly
 * by `chooseBuild`, `presentSheet` and `dismissSheet`.
 */
#include "app/content_view.h"

#include <algorithm>
#include <utility>

#include "build_config.h"
#include "catalog/grouping.h"

namespace orvalia {

// Inside a batch each field is queued once, in the order of its first change; outside one, the
// observer hears at once, and with no observer the change is dropped.
void ContentState::notify(StateField field) {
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
    // Only the outermost batch sends: an inner one only lowers the depth.
    if (--batchDepth_ > 0) {
        return;
    }
    // The list is emptied before sending, so writes the observer makes during sending notify
    // directly instead of growing the list being walked.
    const std::vector<StateField> changed = std::exchange(heldBack_, {});
    for (StateField field : changed) {
        notify(field);
    }
}

void ContentState::setPlistData(Catalog catalog) {
    // Compares identity rather than the whole catalog, so reloading the same catalog notifies
    // nothing.
    if (plistData_ && plistData_->identity() == catalog.identity()) {
        return;
    }
    plistData_ = std::move(catalog);
    notify(StateField::PlistData);
}

void ContentState::setOrderedKeys(std::vector<std::string> keys) {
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

std::string ContentView::catalogAddress() {
    return std::string("https://") + build::kCatalogHost + "/orvalia/vs.plist";
}

ContentView::ContentView(std::shared_ptr<CatalogLoader> loader)
    : ContentView(std::move(loader), catalogAddress()) {}

ContentView::ContentView(std::shared_ptr<CatalogLoader> loader, std::string plistURL)
    : plistURL_(std::move(plistURL)),
      state_(std::make_shared<ContentState>()),
      loader_(std::move(loader)) {}

// The callback holds the state by shared pointer, so the writes land even if this view is gone by
// the time the loader answers.
void ContentView::loadData(std::function<void()> followUp) const {
    loader_->load(
        plistURL_, [state = state_, followUp = std::move(followUp)](LoadedCatalog loaded) {
            // The catalog, its keys, the selection and the follow-up's writes reach the screens
            // as one change.
            state->batch([&] {
                // The first key is read before the order is moved into the state; an empty order
                // selects the empty key.
                std::string first = loaded.order.empty() ? std::string() : loaded.order.front();
                state->setPlistData(std::move(loaded.catalog));
                state->setOrderedKeys(std::move(loaded.order));
                state->setSelectedVersion(std::move(first));
                // With no builds there is no picker button, and the sheet goes with it.
                if (state->orderedKeys().empty()) {
                    state->setShowmysheet(false);
                }
                if (followUp) {
                    followUp();
                }
            });
        });
}

namespace {

// Groups are derived from the ordered keys, so they must be recomputed after the keys change, as
// `refresh` does inside the load's batch.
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

// Outside a batch the observer hears two separate changes, the selection first.
void ContentView::chooseBuild(const std::string& key) const {
    state_->setSelectedVersion(key);
    state_->setShowmysheet(false);
}

void ContentView::presentSheet() const {
    state_->setShowmysheet(true);
}

void ContentView::dismissSheet() const {
    state_->setShowmysheet(false);
}

// Loading lasts until a catalog is stored; after that, no keys means Empty.
ScreenState ContentView::screenState() const {
    if (!state_->plistData()) {
        return ScreenState::Loading;
    }
    return state_->orderedKeys().empty() ? ScreenState::Empty : ScreenState::Ready;
}

std::optional<CatalogEntry> ContentView::selectedEntry() const {
    // No catalog yet: nothing can be selected.
    if (!state_->plistData()) {
        return std::nullopt;
    }
    return entryFor(*state_->plistData(), state_->selectedVersion());
}

}  // namespace orvalia
