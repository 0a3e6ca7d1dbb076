// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/background_check.h"

#include <optional>
#include <utility>

#include "catalog/accepted_timestamp.h"
#include "catalog/signature_check.h"
#include "generated/build_config.h"
#include "notifications/install_id.h"
#include "notifications/rollout.h"
#include "notifications/told_expiry.h"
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

// When the catalog's signature expired, if that has passed.
std::optional<std::uint64_t> expiredAt(const LoadedCatalog& catalog) {
    if (catalog.expires && catalogExpiredAt(*catalog.expires, secondsNow())) {
        return catalog.expires;
    }
    return std::nullopt;
}

// This install's id; absent, with a line on standard error, when none can be kept.
std::optional<InstallId> installId(const BackgroundCheck& check) {
    const InstallIdFile file(check.knownBuilds.folder());
    std::string error;
    std::optional<InstallId> id = file.readOrDraw(&error);
    if (!id) {
        printErrorLine(std::string(kInstallIdErrorLine) + file.path() + ": " + error);
    }
    return id;
}

// Announces what is news in `catalog`, and that it expired (at `expired`), and records both. The
// known builds stay locked until every notification is out, so that two checks at once cannot both
// announce the same build, or the same expiry.
Announcement announce(const BackgroundCheck& check, const LoadedCatalog& catalog,
                      std::optional<std::uint64_t> expired) {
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
    result.outcome = takePhasedNews(change->builds(), change->found(), catalog.catalog,
                                    catalog.order, installId(check), check.settings);
    const std::vector<NewBuild> news = std::exchange(result.outcome.announced, {});
    if (auto failure = change->save()) {
        reportUnkept(check.knownBuilds, *failure);
        for (const NewBuild& build : news) {
            result.outcome.heldBack.push_back({build, HoldReason::KnownBuildsUnkept});
        }
        return result;
    }
    // An expired catalog is told of once for each expiry, as news is, and not against the
    // "New builds" switch.
    const ToldExpiryFile toldExpiry(check.knownBuilds.folder());
    const bool tellExpiry = expired && check.settings.newBuilds && !toldExpiry.told(*expired);
    if (news.empty() && !tellExpiry) {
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
    // After the builds', so that a notification's place among those shown names its build.
    bool shown = false;
    if (tellExpiry && notifications->show(expiredCatalogNotification(*expired, check.words))) {
        shown = true;
        if (auto failure = toldExpiry.record(*expired)) {
            printErrorLine(std::string(kToldExpiryErrorLine) + toldExpiry.path() + ": " + *failure);
        }
    }
    if (shown || !result.outcome.announced.empty()) {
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
    const std::optional<std::uint64_t> expired = expiredAt(*load->loaded);
    if (expired) {
        printLine(std::string(kExpiredLine) + utcTime(*expired) + ": newer builds may exist.");
    }
    // The catalog is in: a window whose catalog was asked for before now loads it again.
    const auto seen = std::chrono::system_clock::now();
    const Announcement announcement = announce(check, *load->loaded, expired);
    printLine(outcomeLine(announcement.outcome));
    const std::unique_ptr<DesktopNotifications>& shown = announcement.shown;
    // Only a service that tells of clicks can bring an answer worth waiting for.
    if (!shown || !shown->tellsOfClicks()) {
        return 0;
    }
    check.loop->runUntil([&] { return shown->answered(); }, check.answerLimit);
    if (const auto& activation = shown->activation()) {
        // The builds announced are those shown first, in the order shown; an expired catalog's
        // notification, after them, opens the window on its first build.
        AppCommand window = check.openWindow;
        const std::vector<NewBuild>& announced = announcement.outcome.announced;
        if (activation->notification < announced.size()) {
            const auto milliseconds =
                std::chrono::duration_cast<std::chrono::milliseconds>(seen.time_since_epoch());
            window.argv.insert(
                window.argv.end(),
                {std::string("--") + kAnnouncedBuildOption, announced[activation->notification].key,
                 std::string("--") + kCatalogSeenOption, std::to_string(milliseconds.count())});
        }
        startApp(window, activation->token);
    }
    // Nobody listens from here on: a notification left on screen would take a click for nothing.
    shown->withdraw();
    return 0;
}

}  // namespace orvalia
