// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "notifications/known_builds.h"
#include "notifications/newest_builds.h"
#include "notifications/notification_settings.h"
#include "platform/desktop_notifications.h"

namespace orvalia {

struct NewBuild {
    BuildKind kind = BuildKind::Release;
    std::string key;
    bool operator==(const NewBuild&) const = default;
};

// The newest builds that are news to announce, release first. The others become known at once:
// all of them when nothing was known before (the first check says nothing), builds known
// already, and those the settings keep quiet ("New builds" off, or a nightly build without
// "Nightly builds"). The news stays unknown until its notification was shown.
std::vector<NewBuild> takeNews(KnownBuilds& known, bool anythingKnown, const NewestBuilds& newest,
                               const NotificationSettings& settings);

// The words of a notification that come in the person's language.
struct NotificationWords {
    std::string downloadSizeLabel = "Download Size: ";
    std::string openLabel = "Open";
};

// A build's notification: "Orvalia 7.13.1" as the picker names it, and under it the download
// size and the first line of the changelog (each left out when the entry has none). Texts longer
// than a notification can show are cut, at a character, with "…".
DesktopNotification buildNotification(const Catalog& catalog, const std::string& key,
                                      const NotificationWords& words);

}  // namespace orvalia
