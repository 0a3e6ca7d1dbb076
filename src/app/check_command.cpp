// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/check_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <memory>

#include "app/app_settings.h"
#include "catalog/catalog_source.h"
#include "check/background_check.h"
#include "generated/build_config.h"
#include "notifications/ui/notification_switches.h"
#include "platform/desktop_notifications.h"
#include "platform/glib_main_loop.h"
#include "platform/network_monitor.h"
#include "platform/program_start.h"
#include "platform/state_file.h"
#include "platform/user_manager.h"

namespace orvalia {

namespace {

// Each of the check's transfers ends after this, however steadily a server drips its bytes, and
// so does a load that tries mirrors as a whole, so that the check ends well inside its unit's
// RuntimeMaxSec (the catalog and its signature, then the wait for an answer).
constexpr std::chrono::minutes kTransferLimit{5};

NotificationWords words() {
    return {
        .summary = QCoreApplication::translate("BuildNotification", "%1 is available",
                                               "%1 is the build's name: Orvalia 7.13.1")
                       .toStdString(),
        .criticalSummary = QCoreApplication::translate("BuildNotification", "Important update: %1",
                                                       "%1 is the build's name: Orvalia 7.13.2")
                               .toStdString(),
        .expiredSummary =
            QCoreApplication::translate("BuildNotification", "The catalog is out of date")
                .toStdString(),
        .expiredBody = QCoreApplication::translate(
                           "BuildNotification", "It expired on %1. Newer builds may exist.",
                           "%1 is the date and time the catalog's signature expired")
                           .toStdString(),
        .timeText =
            [](std::uint64_t seconds) {
                return QLocale()
                    .toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)),
                              QLocale::ShortFormat)
                    .toStdString();
            },
        .downloadSizeLabel =
            QCoreApplication::translate("BuildNotification", "Download Size: ").toStdString(),
        .openLabel = QCoreApplication::translate("BuildNotification", "Open").toStdString()};
}

}  // namespace

CheckCommand CheckCommand::forThisBuild() {
    return {.source = CatalogSource::forThisBuild(),
            .openWindow = {.appId = build::kAppId, .argv = {ownExecutable()}},
            .answerLimit = kAnswerLimit,
            .sandboxed = runningSandboxed()};
}

int runCheckCommand(const CheckCommand& command) {
    auto loop = std::make_shared<GlibMainLoop>();
    // The window's loader: the kept catalog, its conditional GET and, in a build with keys, the
    // same signature floors; only each transfer has a limit of its own.
    auto loader = makeCatalogLoader(command.source, loop, kTransferLimit);
    const NotifyingApp app{.id = build::kAppId,
                           .name = QCoreApplication::applicationName().toStdString()};
    const bool sandboxed = command.sandboxed;
    const std::unique_ptr<QSettings> settings(makeAppSettings(nullptr));
    const BackgroundCheck check{
        .catalogUrl = command.source.catalogUrl,
        .loop = loop,
        .loader = loader,
        .knownBuilds = KnownBuildsFile(StateFile::defaultFolder()),
        .settings = storedNotificationSettings(*settings),
        .words = words(),
        .networkUse = networkUseFor,
        .connectNotifications = [app,
                                 sandboxed] { return makeDesktopNotifications(app, sandboxed); },
        .openWindow = command.openWindow,
        .serviceRestarts = ownServiceRestarts,
        .answerLimit = command.answerLimit};
    return runBackgroundCheck(check);
}

}  // namespace orvalia
