// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/signature_check.h"
#include "notifications/check_outcome.h"
#include "notifications/known_builds.h"
#include "notifications/newest_builds.h"
#include "notifications/notification_settings.h"
#include "platform/desktop_notifications.h"

namespace orvalia {

// The newest builds that are news, release first: those to announce (in `announced`, until the
// check finds whether their notifications could be shown), and those held back, which
// become known at once (all of them when nothing was known before, so that the first check says
// nothing, and those the settings keep quiet: "New builds" off, or a nightly build without
// "Nightly builds"). Builds known already are neither. The news to announce stays unknown until
// its notification was shown.
CheckOutcome takeNews(KnownBuilds& known, bool anythingKnown, const NewestBuilds& newest,
                      const NotificationSettings& settings);

// The words of a notification that come in the person's language.
struct NotificationWords {
    // "%1" stands for the build's name.
    std::string summary = "%1 is available";
    // The same for a critical build.
    std::string criticalSummary = "Important update: %1";
    // The notification of an expired catalog; "%1" in its body stands for the time it expired,
    // as `timeText` gives it.
    std::string expiredSummary = "The catalog is out of date";
    std::string expiredBody = "It expired on %1. Newer builds may exist.";
    std::function<std::string(std::uint64_t seconds)> timeText = utcTime;
    std::string downloadSizeLabel = "Download Size: ";
    std::string openLabel = "Open";
};

// A build's notification: a summary that says the build is available, naming it as the picker
// does ("Orvalia 7.13.1 is available"), and under it the first line of the changelog without its
// list marker, then the download size (each left out when the entry has none). Longer texts
// than a notification shows well are cut at a word, with "…".
DesktopNotification buildNotification(const Catalog& catalog, const std::string& key,
                                      const NotificationWords& words);
// A critical build's ("critical" is "true") says so in its summary ("Important update: Orvalia
// 7.13.2") and must not wait (DesktopNotification::critical).

// The notification of a catalog whose signature expired at `expires` (seconds since 1970).
DesktopNotification expiredCatalogNotification(std::uint64_t expires,
                                               const NotificationWords& words);

}  // namespace orvalia
