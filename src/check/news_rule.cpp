// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/news_rule.h"

namespace orvalia {

// Goes kind by kind, release then nightly, so both `announced` and `heldBack` list release first;
// a kind with no newest build adds nothing.
CheckOutcome takeNews(KnownBuilds& known, bool anythingKnown, const NewestBuilds& newest,
                      const NotificationSettings& settings) {
    CheckOutcome news;
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        const auto& key = newest.of(kind);
        if (!key) {
            continue;
        }
        // A known build is learned again, which moves it to the front of its kind, and is no news;
        // on a first check (anythingKnown false) this test is skipped, so every newest build is
        // held back.
        if (anythingKnown && known.knows(kind, *key)) {
            known.learn(kind, *key);
            continue;
        }
        NewBuild build{.kind = kind, .key = *key};
        if (!anythingKnown) {
            news.heldBack.push_back({std::move(build), HoldReason::FirstCheck});
        } else if (!settings.newBuilds) {
            news.heldBack.push_back({std::move(build), HoldReason::NewBuildsOff});
        } else if (kind == BuildKind::Nightly && !settings.announcesNightlyBuilds()) {
            news.heldBack.push_back({std::move(build), HoldReason::NightlyBuildsOff});
        } else {
            news.announced.push_back(std::move(build));
            // Skips the learn below: an announced build stays unknown until its notification is
            // shown.
            continue;
        }
        known.learn(kind, *key);
    }
    return news;
}

NewestBuilds newestToTell(const Catalog& catalog, const std::vector<std::string>& order,
                          const std::optional<InstallId>& id, const KnownBuilds& known) {
    return newestBuilds(order, [&](BuildKind kind, std::string_view key) {
        return known.knows(kind, key) || toldNow(catalog, key, id);
    });
}

CheckOutcome takePhasedNews(KnownBuilds& known, bool anythingKnown, const Catalog& catalog,
                            const std::vector<std::string>& order,
                            const std::optional<InstallId>& id,
                            const NotificationSettings& settings) {
    const NewestBuilds newest = newestBuilds(order);
    const NewestBuilds told = newestToTell(catalog, order, id, known);
    std::vector<HeldBack> held;
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        const auto& key = newest.of(kind);
        const bool announced =
            kind == BuildKind::Release ? settings.newBuilds : settings.announcesNightlyBuilds();
        // Example: order lists release r3 then r2, r3 not yet in this install's phase and r2 told:
        // newest is r3, told is r2, so r3 is held here and takeNews judges r2; r3 is never
        // learned, so a wider rollout can tell it later.
        if (key && key != told.of(kind) && announced && !known.knows(kind, *key)) {
            held.push_back({{.kind = kind, .key = *key},
                            heldByUnreadableRollout(catalog, *key) ? HoldReason::RolloutUnreadable
                                                                   : HoldReason::NotYetInPhase});
        }
    }
    CheckOutcome outcome = takeNews(known, anythingKnown, told, settings);
    outcome.heldBack.insert(outcome.heldBack.end(), held.begin(), held.end());
    // Runs after takeNews so the held builds it just learned count as known; announced builds are
    // still unknown, so what lies behind them waits.
    known.learnListedBehind(order);
    return outcome;
}

}  // namespace orvalia
