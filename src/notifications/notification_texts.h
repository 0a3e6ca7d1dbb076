// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "catalog/catalog.h"
#include "catalog/signature_check.h"
#include "platform/desktop_notifications.h"

namespace orvalia {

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
// does ("Orvalia 7.13.1 is available"; a critical build's, whose "critical" is "true", says so,
// "Important update: Orvalia 7.13.2", and must not wait), and under it the first line of the
// changelog without its list marker, then the download size (each left out when the entry has
// none). Longer texts than a notification shows well are cut at a word, with "…"; every text is
// as shownText makes it.
DesktopNotification buildNotification(const Catalog& catalog, const std::string& key,
                                      const NotificationWords& words);

// The notification of a catalog whose signature expired at `expires` (seconds since 1970).
DesktopNotification expiredCatalogNotification(std::uint64_t expires,
                                               const NotificationWords& words);

}  // namespace orvalia
