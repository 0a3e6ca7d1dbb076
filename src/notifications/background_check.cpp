// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/background_check.h"

#include <optional>
#include <utility>

#include "generated/build_config.h"
#include "platform/output.h"

namespace orvalia {

namespace {

// The HTTP client's idle limit ends every stalled transfer; this only guards against a load
// that never reports back at all.
constexpr std::chrono::hours kLoadLimit{1};

// What the load brought, shared with its completions: they may still be posted after the check
// gave up waiting.
struct Outcome {
    bool finished = false;
    std::optional<LoadedCatalog> loaded;
    std::optional<LoadFailure> failure;
};

std::shared_ptr<const Outcome> loadCatalog(const BackgroundCheck& check) {
    auto outcome = std::make_shared<Outcome>();
    check.loader->load(
        check.catalogUrl,
        [outcome](LoadedCatalog loaded) {
            outcome->loaded = std::move(loaded);
            outcome->finished = true;
        },
        [outcome](const FailedLoad& failed) {
            outcome->failure = failed.reason;
            outcome->finished = true;
        });
    check.loop->runUntil([&] { return outcome->finished; }, kLoadLimit);
    return outcome;
}

// The server could not be reached: another try later the same day, a few at most.
int tryAgainLater(const BackgroundCheck& check) {
    const std::optional<std::uint32_t> restarts = check.serviceRestarts();
    return restarts && *restarts >= kCheckRetries ? 0 : build::kCheckTryAgainStatus;
}

void reportUnkept(const KnownBuildsFile& file, const std::string& reason) {
    printErrorLine(std::string(kKnownBuildsErrorLine) + file.path() + ": " + reason);
}

// What a check did with the catalog's newest builds, and its notifications when one was shown.
struct Announcement {
    CheckOutcome outcome;
    std::unique_ptr<DesktopNotifications> shown;
};

// Announces what is news in `catalog` and records it. The known builds stay locked until every
// notification is out, so that two checks at once cannot both announce the same build.
Announcement announce(const BackgroundCheck& check, const LoadedCatalog& catalog) {
    const NewestBuilds newest = newestBuilds(catalog.order);
    Announcement result;
    std::string error;
    std::optional<KnownBuildsFile::Change> change = check.knownBuilds.open(&error);
    if (!change) {
        // What cannot be recorded would be announced again at every check.
        reportUnkept(check.knownBuilds, error);
        for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
            if (const auto& key = newest.of(kind)) {
                result.outcome.heldBack.push_back(
                    {{.kind = kind, .key = *key}, HoldReason::KnownBuildsUnkept});
            }
        }
        return result;
    }
    result.outcome = takeNews(change->builds(), change->found(), newest, check.settings);
    const std::vector<NewBuild> news = std::exchange(result.outcome.announced, {});
    if (auto failure = change->save()) {
        reportUnkept(check.knownBuilds, *failure);
        for (const NewBuild& build : news) {
            result.outcome.heldBack.push_back({build, HoldReason::KnownBuildsUnkept});
        }
        return result;
    }
    if (news.empty()) {
        return result;
    }
    std::unique_ptr<DesktopNotifications> notifications = check.connectNotifications();
    for (const NewBuild& build : news) {
        // A build that could not be shown (no notification service yet) stays news.
        if (notifications->show(buildNotification(catalog.catalog, build.key, check.words))) {
            change->builds().learn(build.kind, build.key);
            result.outcome.announced.push_back(build);
        } else {
            result.outcome.heldBack.push_back({build, HoldReason::NoNotificationService});
        }
    }
    if (auto failure = change->save()) {
        reportUnkept(check.knownBuilds, *failure);
    }
    if (!result.outcome.announced.empty()) {
        result.shown = std::move(notifications);
    }
    return result;
}

}  // namespace

int runBackgroundCheck(const BackgroundCheck& check) {
    switch (check.networkUse(check.catalogUrl)) {
        case NetworkUse::Metered:
            printLine(kMeteredLine);
            return 0;
        case NetworkUse::Unreachable:
            printLine(kUnreachableLine);
            return tryAgainLater(check);
        case NetworkUse::Allowed:
            break;
    }
    const std::shared_ptr<const Outcome> load = loadCatalog(check);
    if (!load->loaded) {
        const bool unreached =
            load->failure == LoadFailure::NoConnection || load->failure == LoadFailure::TimedOut;
        return unreached ? tryAgainLater(check) : 1;
    }
    // The catalog is in: a window whose catalog was asked for before now loads it again.
    const auto seen = std::chrono::system_clock::now();
    const Announcement announcement = announce(check, *load->loaded);
    printLine(outcomeLine(announcement.outcome));
    const std::unique_ptr<DesktopNotifications>& shown = announcement.shown;
    // Only a service that tells of clicks can bring an answer worth waiting for.
    if (!shown || !shown->tellsOfClicks()) {
        return 0;
    }
    check.loop->runUntil([&] { return shown->answered(); }, check.answerLimit);
    if (const auto& activation = shown->activation()) {
        // The builds announced are those shown, in the order shown.
        AppCommand window = check.openWindow;
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(seen.time_since_epoch());
        window.argv.insert(
            window.argv.end(),
            {std::string("--") + kAnnouncedBuildOption,
             announcement.outcome.announced.at(activation->notification).key,
             std::string("--") + kCatalogSeenOption, std::to_string(milliseconds.count())});
        startApp(window, activation->token);
    }
    // Nobody listens from here on: a notification left on screen would take a click for nothing.
    shown->withdraw();
    return 0;
}

}  // namespace orvalia
