// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/background_check.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "check/check_lines.h"
#include "check/expired_catalog.h"
#include "check/install_id.h"
#include "check/news_rule.h"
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

// Whether the catalog may be asked for now: on a metered connection never; and only when one of
// the places a load tries can be reached, since a mirror may be had where the host cannot (its
// name blocked on this network, say).
NetworkUse networkUseOfPlaces(const BackgroundCheck& check) {
    const NetworkUse host = check.networkUse(check.catalogUrl);
    if (host != NetworkUse::Unreachable) {
        return host;
    }
    const std::vector<CatalogAddress> places = check.loader->places(check.catalogUrl);
    const bool mirrorReached =
        std::any_of(places.begin() + 1, places.end(), [&](const auto& place) {
            return check.networkUse(place.catalogUrl) == NetworkUse::Allowed;
        });
    return mirrorReached ? NetworkUse::Allowed : NetworkUse::Unreachable;
}

// The server could not be reached: another try later the same day, a few at most.
int tryAgainLater(const BackgroundCheck& check) {
    const std::optional<std::uint32_t> restarts = check.serviceRestarts();
    return restarts && *restarts >= kCheckRetries ? 0 : build::kCheckTryAgainStatus;
}

void reportUnkept(const KnownBuildsFile& file, const std::string& reason) {
    printErrorLine(unkeptLine(CheckState::KnownBuilds, file.path(), reason));
}

// This install's id; absent, with a line on standard error, when none can be kept.
std::optional<InstallId> installId(const BackgroundCheck& check) {
    const InstallIdFile file(check.knownBuilds.folder());
    std::string error;
    std::optional<InstallId> id = file.readOrDraw(&error);
    if (!id) {
        printErrorLine(unkeptLine(CheckState::InstallIdentity, file.path(), error));
    }
    return id;
}

// Every newest build, held back because what is known cannot be read.
CheckOutcome unkeptOutcome(const LoadedCatalog& catalog) {
    const NewestBuilds newest = newestBuilds(catalog.order);
    CheckOutcome outcome;
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        if (const auto& key = newest.of(kind)) {
            outcome.heldBack.push_back(
                {{.kind = kind, .key = *key}, HoldReason::KnownBuildsUnkept});
        }
    }
    return outcome;
}

// Deciding the news: what the catalog's newest builds are for this install (takePhasedNews), with
// what is held back recorded at once. The news to announce comes back in `announced`, not yet
// known. False when the known builds cannot be written: the news is then held back, since what
// cannot be recorded would be announced again at every check.
bool decideNews(const BackgroundCheck& check, const LoadedCatalog& catalog,
                KnownBuildsFile::Change& change, CheckOutcome& outcome) {
    outcome = takePhasedNews(change.builds(), change.found(), catalog.catalog, catalog.order,
                             installId(check), check.settings);
    if (auto failure = change.save()) {
        reportUnkept(check.knownBuilds, *failure);
        for (NewBuild& build : std::exchange(outcome.announced, {})) {
            outcome.heldBack.push_back({std::move(build), HoldReason::KnownBuildsUnkept});
        }
        return false;
    }
    return true;
}

// Showing the news: one notification for each build in `news`, in that order; a build shown
// becomes known and is announced, one that could not be shown (no notification service yet)
// stays news.
void showNews(const BackgroundCheck& check, const LoadedCatalog& catalog,
              const std::vector<NewBuild>& news, KnownBuildsFile::Change& change,
              DesktopNotifications& notifications, CheckOutcome& outcome) {
    for (const NewBuild& build : news) {
        if (notifications.show(buildNotification(catalog.catalog, build.key, check.words))) {
            change.builds().learn(build.kind, build.key);
            outcome.announced.push_back(build);
        } else {
            outcome.heldBack.push_back({build, HoldReason::NoNotificationService});
        }
    }
    if (auto failure = change.save()) {
        reportUnkept(check.knownBuilds, *failure);
    }
}

// What a check did with the catalog's newest builds, and its notifications when one was shown.
struct Announcement {
    CheckOutcome outcome;
    std::unique_ptr<DesktopNotifications> shown;
};

// Announces what is news in `catalog`, and that it expired (at `expired`), and records both. The
// known builds stay locked until every notification is out, so that two checks at once cannot both
// announce the same build, or the same expiry.
Announcement announce(const BackgroundCheck& check, const LoadedCatalog& catalog,
                      std::optional<std::uint64_t> expired) {
    Announcement result;
    std::string error;
    std::optional<KnownBuildsFile::Change> change = check.knownBuilds.open(&error);
    if (!change) {
        reportUnkept(check.knownBuilds, error);
        result.outcome = unkeptOutcome(catalog);
        return result;
    }
    if (!decideNews(check, catalog, *change, result.outcome)) {
        return result;
    }
    const std::vector<NewBuild> news = std::exchange(result.outcome.announced, {});
    const ToldExpiryFile toldExpiry(check.knownBuilds.folder());
    const bool tellExpiry = expired && expiryToTell(*expired, check.settings, toldExpiry);
    if (news.empty() && !tellExpiry) {
        return result;
    }
    std::unique_ptr<DesktopNotifications> notifications = check.connectNotifications();
    showNews(check, catalog, news, *change, *notifications, result.outcome);
    // After the builds', so that a notification's place among those shown names its build.
    const bool expiryShown =
        tellExpiry && tellOfExpiry(*expired, check.words, *notifications, toldExpiry);
    if (expiryShown || !result.outcome.announced.empty()) {
        result.shown = std::move(notifications);
    }
    return result;
}

// Answering a click: the window opens (or comes forward) on the clicked notification's build. The
// builds announced are those shown first, in the order shown; an expired catalog's notification,
// after them, opens the window on its first build.
void openClickedBuild(const BackgroundCheck& check, const NotificationActivation& activation,
                      const std::vector<NewBuild>& announced,
                      std::chrono::system_clock::time_point seen) {
    AppCommand window = check.openWindow;
    if (activation.notification < announced.size()) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(seen.time_since_epoch());
        window.argv.insert(
            window.argv.end(),
            {std::string("--") + kAnnouncedBuildOption, announced[activation.notification].key,
             std::string("--") + kCatalogSeenOption, std::to_string(milliseconds.count())});
    }
    startApp(window, activation.token);
}

}  // namespace

int runBackgroundCheck(const BackgroundCheck& check) {
    switch (networkUseOfPlaces(check)) {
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
    const std::optional<std::uint64_t> expired = expiredAt(*load->loaded);
    if (expired) {
        printLine(expiredLine(*expired));
    }
    // The catalog is in: a window whose catalog was asked for before now loads it again.
    const auto seen = std::chrono::system_clock::now();
    const Announcement announcement = announce(check, *load->loaded, expired);
    printLine(outcomeLine(announcement.outcome, load->loaded->mirror));
    const std::unique_ptr<DesktopNotifications>& shown = announcement.shown;
    // Only a service that tells of clicks can bring an answer worth waiting for.
    if (!shown || !shown->tellsOfClicks()) {
        return 0;
    }
    check.loop->runUntil([&] { return shown->answered(); }, check.answerLimit);
    if (const auto& activation = shown->activation()) {
        openClickedBuild(check, *activation, announcement.outcome.announced, seen);
    }
    // Nobody listens from here on: a notification left on screen would take a click for nothing.
    shown->withdraw();
    return 0;
}

}  // namespace orvalia
