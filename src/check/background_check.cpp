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
    // The kept catalog a failed load falls back on, verified as the window's is.
    std::optional<LoadedCatalog> fallback;
};

std::shared_ptr<const Outcome> loadCatalog(const BackgroundCheck& check) {
    auto outcome = std::make_shared<Outcome>();
    check.loader->load(
        check.catalogUrl,
        [outcome](LoadedCatalog loaded) {
            outcome->loaded = std::move(loaded);
            outcome->finished = true;
        },
        [outcome](FailedLoad failed) {
            outcome->failure = failed.reason;
            outcome->fallback = std::move(failed.fallback);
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

// Another try later the same day, a few at most: the server could not be reached, or a critical
// build's news went unanswered.
int tryAgainLater(const BackgroundCheck& check) {
    const std::optional<std::uint32_t> restarts = check.serviceRestarts();
    return restarts && *restarts >= kCheckRetries ? 0 : build::kCheckTryAgainStatus;
}

// Whether this check is one that its service manager runs again after one that failed.
bool retried(const BackgroundCheck& check) {
    const std::optional<std::uint32_t> restarts = check.serviceRestarts();
    return restarts && *restarts > 0;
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

// What a check that cannot have the known builds (another process keeps their lock, or the state
// folder cannot be written) says of the newest builds: those it knows already are no news, and
// every build it would announce, or take note of, is held back, since what cannot be recorded
// would be announced again at every check. The file is only read.
CheckOutcome unkeptOutcome(const BackgroundCheck& check, const LoadedCatalog& catalog) {
    std::optional<KnownBuilds> read = check.knownBuilds.peek();
    KnownBuilds known = read.value_or(KnownBuilds());
    const std::optional<InstallId> id = InstallIdFile(check.knownBuilds.folder()).read();
    CheckOutcome outcome =
        takePhasedNews(known, read.has_value(), catalog.catalog, catalog.order, id, check.settings);
    for (NewBuild& build : std::exchange(outcome.announced, {})) {
        outcome.heldBack.push_back({std::move(build), HoldReason::KnownBuildsUnkept});
    }
    for (HeldBack& hold : outcome.heldBack) {
        if (hold.reason == HoldReason::FirstCheck) {
            hold.reason = HoldReason::KnownBuildsUnkept;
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

// What a check showed, and what is left to do once the person has answered.
struct Announcement {
    CheckOutcome outcome;
    std::unique_ptr<DesktopNotifications> shown;
    // The critical builds announced, each with its notification's place among those shown: each
    // counts as told only once the person answered its notification.
    std::vector<std::pair<NewBuild, std::size_t>> awaitingAnswer;
};

// Showing the news: one notification for each build in `news`, in that order; a build shown is
// announced and becomes known, one that could not be shown (no notification service yet) stays
// news. A critical build shown by a service that tells of answers becomes known only once the
// person answered (recordAnswered): withdrawn unanswered, or expired, it is told again.
void showNews(const BackgroundCheck& check, const LoadedCatalog& catalog,
              const std::vector<NewBuild>& news, KnownBuildsFile::Change& change,
              DesktopNotifications& notifications, Announcement& announcement) {
    CheckOutcome& outcome = announcement.outcome;
    for (const NewBuild& build : news) {
        const DesktopNotification notification =
            buildNotification(catalog.catalog, build.key, check.words);
        if (!notifications.show(notification)) {
            outcome.heldBack.push_back({build, HoldReason::NoNotificationService});
            continue;
        }
        if (notification.critical && notifications.tellsOfClicks()) {
            announcement.awaitingAnswer.emplace_back(build, outcome.announced.size());
        } else {
            change.builds().learn(build.kind, build.key);
        }
        outcome.announced.push_back(build);
    }
    change.builds().learnListedBehind(catalog.order);
    if (auto failure = change.save()) {
        reportUnkept(check.knownBuilds, *failure);
    }
}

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
        result.outcome = unkeptOutcome(check, catalog);
        return result;
    }
    if (!decideNews(check, catalog, *change, result.outcome)) {
        return result;
    }
    const std::vector<NewBuild> news = std::exchange(result.outcome.announced, {});
    const ToldExpiryFile toldExpiry(check.knownBuilds.folder());
    const bool tellExpiry = expired && expiryToTell(*expired, check.settings, toldExpiry,
                                                    [&] { return retried(check); });
    if (news.empty() && !tellExpiry) {
        return result;
    }
    std::unique_ptr<DesktopNotifications> notifications = check.connectNotifications();
    showNews(check, catalog, news, *change, *notifications, result);
    // After the builds', so that a notification's place among those shown names its build.
    const bool expiryShown =
        tellExpiry && tellOfExpiry(*expired, check.words, *notifications, toldExpiry);
    if (expiryShown || !result.outcome.announced.empty()) {
        result.shown = std::move(notifications);
    }
    return result;
}

// Tells of the expiry of the kept catalog that a failed load fell back on, as announce does for a
// catalog that arrived: once for each expiry, under the known builds' lock.
Announcement tellOfFallbackExpiry(const BackgroundCheck& check, std::uint64_t expired) {
    Announcement result;
    std::string error;
    const std::optional<KnownBuildsFile::Change> change = check.knownBuilds.open(&error);
    if (!change) {
        reportUnkept(check.knownBuilds, error);
        return result;
    }
    const ToldExpiryFile toldExpiry(check.knownBuilds.folder());
    if (!expiryToTell(expired, check.settings, toldExpiry, [&] { return retried(check); })) {
        return result;
    }
    std::unique_ptr<DesktopNotifications> notifications = check.connectNotifications();
    if (tellOfExpiry(expired, check.words, *notifications, toldExpiry)) {
        result.shown = std::move(notifications);
    }
    return result;
}

// The critical builds whose notifications the person answered are told now: they become known.
// Whether any was left unanswered.
bool recordAnswered(const BackgroundCheck& check, const LoadedCatalog& catalog,
                    const Announcement& announcement) {
    bool unanswered = false;
    std::vector<NewBuild> answered;
    for (const auto& [build, place] : announcement.awaitingAnswer) {
        if (announcement.shown->answered(place)) {
            answered.push_back(build);
        } else {
            unanswered = true;
        }
    }
    if (answered.empty()) {
        return unanswered;
    }
    std::string error;
    std::optional<KnownBuildsFile::Change> change = check.knownBuilds.open(&error);
    if (!change) {
        reportUnkept(check.knownBuilds, error);
        return unanswered;
    }
    for (const NewBuild& build : answered) {
        change->builds().learn(build.kind, build.key);
    }
    change->builds().learnListedBehind(catalog.order);
    if (auto failure = change->save()) {
        reportUnkept(check.knownBuilds, *failure);
    }
    return unanswered;
}

// Answering a click: the window opens (or comes forward) on the clicked notification's build. The
// builds announced are those shown first, in the order shown; an expired catalog's notification,
// after them, opens the window on its first build, and so does a build whose key cannot be
// passed on a command line (not UTF-8, or too long).
void openClickedBuild(const BackgroundCheck& check, const NotificationActivation& activation,
                      const std::vector<NewBuild>& announced,
                      std::chrono::system_clock::time_point seen) {
    AppCommand window = check.openWindow;
    if (activation.notification < announced.size() &&
        isPassableArgument(announced[activation.notification].key)) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(seen.time_since_epoch());
        window.argv.insert(
            window.argv.end(),
            {std::string("--") + kAnnouncedBuildOption, announced[activation.notification].key,
             std::string("--") + kCatalogSeenOption, std::to_string(milliseconds.count())});
    }
    if (const std::optional<StartProblem> problem = startApp(window, activation.token)) {
        printErrorLine(windowLine(*problem));
    }
}

// Waits for the person to answer what the check showed (a service that tells of clicks only),
// opens the window on a click, then takes back what is still shown. Whether a critical build's
// notification went unanswered.
bool awaitAnswer(const BackgroundCheck& check, const Announcement& announcement,
                 const LoadedCatalog* catalog, std::chrono::system_clock::time_point seen) {
    const std::unique_ptr<DesktopNotifications>& shown = announcement.shown;
    // Only a service that tells of clicks can bring an answer worth waiting for.
    if (!shown || !shown->tellsOfClicks()) {
        return false;
    }
    check.loop->runUntil([&] { return shown->answered(); }, check.answerLimit);
    if (const auto& activation = shown->activation()) {
        openClickedBuild(check, *activation, announcement.outcome.announced, seen);
    }
    const bool unanswered = catalog != nullptr && recordAnswered(check, *catalog, announcement);
    // Nobody listens from here on: a notification left on screen would take a click for nothing.
    shown->withdraw();
    return unanswered;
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
        // A server that stops answering well must not keep an install on its last catalog
        // unseen: the kept catalog, which the window shows now, is judged as the window does.
        if (const auto expired = load->fallback ? expiredAt(*load->fallback) : std::nullopt) {
            printLine(expiredLine(*expired));
            awaitAnswer(check, tellOfFallbackExpiry(check, *expired), nullptr,
                        std::chrono::system_clock::now());
        }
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
    // A critical build's notification that nobody answered is told again at the next check: the
    // service is asked to run one later today, as after an outage.
    if (awaitAnswer(check, announcement, &*load->loaded, seen)) {
        return tryAgainLater(check);
    }
    return 0;
}

}  // namespace orvalia
