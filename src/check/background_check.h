// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/loader.h"
#include "check/known_builds.h"
#include "check/linked.h"
#include "notifications/notification_settings.h"
#include "notifications/notification_texts.h"
#include "platform/desktop_notifications.h"
#include "platform/glib_main_loop.h"
#include "platform/network_monitor.h"
#include "platform/program_start.h"
#include "platform/user_manager.h"

namespace orvalia {

// The window's options (without their "--") that a clicked notification starts it with: the key
// of the build it announced, and when the check had the catalog that lists it, in milliseconds
// since 1970.
inline constexpr const char* kAnnouncedBuildOption = "build";
inline constexpr const char* kCatalogSeenOption = "catalog-seen";

// How often in a row the check asks its service manager to run it again when the catalog server
// could not be reached; the next failure waits for the next day.
inline constexpr std::uint32_t kCheckRetries = 3;

// How long the check waits for the person to answer its notifications: a click reaches only a
// program still on the session bus. Well inside its unit's RuntimeMaxSec.
inline constexpr std::chrono::minutes kAnswerLimit{10};

// Everything one background check works with.
struct BackgroundCheck {
    std::string catalogUrl;
    // The loop that `loader` posts its outcome to.
    std::shared_ptr<GlibMainLoop> loop;
    std::shared_ptr<CatalogLoader> loader;
    KnownBuildsFile knownBuilds;
    NotificationSettings settings;
    NotificationWords words;
    // Whether the catalog's host may be asked now (networkUseFor).
    std::function<NetworkUse(const std::string& url)> networkUse;
    std::function<std::unique_ptr<DesktopNotifications>()> connectNotifications;
    // The app that opens its window when a notification is activated.
    AppCommand openWindow;
    // How often the service manager restarted the check in a row; none outside a service
    // (ownServiceRestarts).
    std::function<std::optional<std::uint32_t>()> serviceRestarts;
    // How long the check waits for the person to answer its notifications (kAnswerLimit).
    std::chrono::milliseconds answerLimit;
};

// One check, which prints one line on standard output (check/check_lines.h). On a metered
// connection or without a route to the catalog's host, that line and nothing else. Otherwise one
// load of the catalog, exactly as the window loads it (the same line on failure); once it is in,
// the newest builds that are news get one notification each and become known (a critical one
// once its notification is answered), and the line says what was announced and what was held
// back (outcomeLine). A build's "rollout" decides whether this install is told of it yet
// (takePhasedNews). A catalog whose signature has expired adds a line (expiredLine) before that
// one, and one notification for each expiry (expired_catalog.h); so does the kept catalog that a
// failed load falls back on. While a notification is on screen, of a service that tells of
// clicks, the check waits for an answer, at most `answerLimit`; when one is activated, it starts
// `openWindow` (startApp) on that one's build; then it takes back the notifications still shown.
// The exit status: 0 unless the load failed (1); when the catalog server could not be reached,
// or a critical build's notification went unanswered, the status that asks the service manager
// to run the check again (build::kCheckTryAgainStatus), 0 once it was restarted kCheckRetries
// times in a row.
int runBackgroundCheck(const BackgroundCheck& check);

}  // namespace orvalia
