// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/check_command.h"

#include <QCoreApplication>

#include <memory>

#include "app/app_settings.h"
#include "build_config.h"
#include "catalog/catalog_cache.h"
#include "catalog/loader.h"
#include "notifications/background_check.h"
#include "notifications/notification_switches.h"
#include "platform/desktop_notifications.h"
#include "platform/glib_main_loop.h"
#include "platform/http_client.h"
#include "platform/program_start.h"
#include "state/content_view.h"

namespace orvalia {

namespace {

// Only the download-size label and the open label are translated, under the "BuildNotification"
// context. The summaries, the expired-catalog texts and timeText keep their English defaults from
// NotificationWords.
NotificationWords words() {
    return {.downloadSizeLabel =
                QCoreApplication::translate("BuildNotification", "Download Size: ").toStdString(),
            .openLabel = QCoreApplication::translate("BuildNotification", "Open").toStdString()};
}

}  // namespace

CheckCommand CheckCommand::forThisBuild() {
    // The check's answerLimit is ten minutes, and openWindow starts this same executable.
    return {.catalogUrl = ContentView::catalogAddress(),
            .caFile = build::kCatalogCaFile,
            .publicKeys = build::kCatalogPublicKeys,
            .openWindow = {ownExecutable()},
            .answerLimit = std::chrono::minutes(10),
            .sandboxed = runningSandboxed()};
}

int runCheckCommand(const CheckCommand& command) {
    // One loop, held through shared_ptr because both the loader and the check keep it.
    auto loop = std::make_shared<GlibMainLoop>();
    const HttpSettings http{.caFile = command.caFile};
    // The same loader as the window's: the kept catalog (and its conditional GET) and, in a
    // build with keys, the signatures.
    auto cache = std::make_shared<CatalogCache>(CatalogCache::defaultFolder(), http.maxBodyBytes);
    auto signatures =
        makeCatalogSignatures(command.publicKeys, http, AcceptedTimestamp::defaultPath());
    auto loader =
        std::make_shared<CatalogLoader>(makeCurlHttpClient(http), loop, cache, signatures);
    const NotifyingApp app{.id = build::kAppId,
                           .name = QCoreApplication::applicationName().toStdString()};
    const bool sandboxed = command.sandboxed;
    const std::unique_ptr<QSettings> settings(makeAppSettings(nullptr));
    const BackgroundCheck check{
        .catalogUrl = command.catalogUrl,
        .loop = loop,
        .loader = loader,
        .knownBuilds = KnownBuildsFile(KnownBuildsFile::defaultFolder()),
        .settings = storedNotificationSettings(*settings),
        .words = words(),
        .networkUse = networkUseFor,
        .connectNotifications = [app,
                                 sandboxed] { return makeDesktopNotifications(app, sandboxed); },
        .openWindow = command.openWindow,
        .answerLimit = command.answerLimit};
    // The check's int result is returned unchanged as this command's result.
    return runBackgroundCheck(check);
}

}  // namespace orvalia
