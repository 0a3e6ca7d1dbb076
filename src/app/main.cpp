// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <optional>
#include <string_view>

#include "app/app_settings.h"
#include "app/app_shell.h"
#include "app/check_command.h"
#include "app/qt_main_thread.h"
#include "app/translations.h"
#include "app/window_placement.h"
#include "catalog/catalog_source.h"
#include "check/background_check.h"
#include "check/shown_builds.h"
#include "generated/build_config.h"
#include "platform/app_instance.h"
#include "platform/desktop_appearance.h"
#include "platform/http_client.h"
#include "platform/network_monitor.h"
#include "platform/output.h"
#include "platform/state_file.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"

namespace {

constexpr QSize kNaturalSize(390, 844);
constexpr QSize kMinimumSize(320, 480);

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(orvalia::build::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(orvalia::build::kAppId));
}

// Options that QGuiApplication takes for itself: accepted here, so they reach it untouched.
QList<QCommandLineOption> qtOwnOptions() {
    QList<QCommandLineOption> options;
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display",
                             "name", "title", "visual", "geometry", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    return options;
}

// The build a clicked notification asks the window to show (kAnnouncedBuildOption and
// kCatalogSeenOption); none without the first. A time that is no number is no option's value.
std::optional<orvalia::AnnouncedBuild> announcedBuild(const QCommandLineParser& parser,
                                                      const QCommandLineOption& build,
                                                      const QCommandLineOption& seen,
                                                      QString* problem) {
    if (!parser.isSet(build)) {
        return std::nullopt;
    }
    qint64 milliseconds = 0;
    if (parser.isSet(seen)) {
        bool number = false;
        milliseconds = parser.value(seen).toLongLong(&number);
        if (!number) {
            *problem = QCoreApplication::translate("main", "Unexpected argument '%1'.")
                           .arg(parser.value(seen));
            return std::nullopt;
        }
    }
    return orvalia::AnnouncedBuild{
        .key = parser.value(build).toStdString(),
        .seen = std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds))};
}

// Reads the command line before the window system is touched, so --help, --version and --check
// work without a display. An exit status when the program ends here; none when the window opens,
// with the build it is to show in `announced`.
std::optional<int> readCommandLine(int argc, char* argv[],
                                   std::optional<orvalia::AnnouncedBuild>* announced) {
    int count = argc;
    const QCoreApplication app(count, argv);
    setIdentity();
    orvalia::installTranslations();

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Browse the published Orvalia builds and hand one to the installer."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("main", "Show this help and quit."));
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("main", "Show the version and quit."));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QCoreApplication::translate(
            "main",
            "Check once for new builds without opening the window, notify of any, and quit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(check);
    // How the background check opens the window on the build its notification announced.
    QCommandLineOption build(QString::fromLatin1(orvalia::kAnnouncedBuildOption), QString(),
                             QStringLiteral("key"));
    QCommandLineOption seen(QString::fromLatin1(orvalia::kCatalogSeenOption), QString(),
                            QStringLiteral("milliseconds"));
    for (QCommandLineOption* option : {&build, &seen}) {
        option->setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(*option);
    }
    parser.addOptions(qtOwnOptions());

    QString problem;
    if (!parser.parse(QCoreApplication::arguments())) {
        problem = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        problem = QCoreApplication::translate("main", "Unexpected argument '%1'.")
                      .arg(parser.positionalArguments().constFirst());
    } else {
        *announced = announcedBuild(parser, build, seen, &problem);
    }
    if (!problem.isEmpty()) {
        orvalia::printErrorLine(QStringLiteral("orvalia-helper: %1").arg(problem).toStdString());
        orvalia::printErrorLine(
            QCoreApplication::translate("main", "Try 'orvalia-helper --help'.").toStdString());
        return 2;
    }
    if (parser.isSet(help)) {
        // The usage line names the program, not the path it was started by.
        QString text = parser.helpText().trimmed();
        text.replace(QCoreApplication::arguments().constFirst(), QStringLiteral("orvalia-helper"));
        orvalia::printLine(text.toStdString());
        return 0;
    }
    if (parser.isSet(version)) {
        orvalia::printLine(std::string("orvalia-helper (Orvalia Helper) ") +
                           orvalia::build::kVersion);
        return 0;
    }
    if (parser.isSet(check)) {
        return orvalia::runCheckCommand(orvalia::CheckCommand::forThisBuild());
    }
    return std::nullopt;
}

// Whether Qt is left to pick the window system and has none to connect to: it would abort.
// A platform named on the command line or in QT_QPA_PLATFORM is Qt's to judge (offscreen needs
// no display at all), and so is an X display named with -display.
bool noDisplay(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument == "-display" ||
            argument == "--display") {
            return false;
        }
    }
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return false;
        }
    }
    return true;
}

int refuseWithoutDisplay(int argc, char* argv[]) {
    int count = argc;
    const QCoreApplication app(count, argv);
    setIdentity();
    orvalia::installTranslations();
    orvalia::printErrorLine(
        QStringLiteral("orvalia-helper: %1")
            .arg(QCoreApplication::translate("main",
                                             "There is no display to open the window on "
                                             "(DISPLAY and WAYLAND_DISPLAY are not set)."))
            .toStdString());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A launch from the desktop has no arguments and goes straight to the window.
    std::optional<orvalia::AnnouncedBuild> announced;
    if (argc > 1) {
        if (const auto status = readCommandLine(argc, argv, &announced)) {
            return *status;
        }
    }

    // One window: a start while it is open brings it forward (on the announced build) and ends,
    // with no load of its own.
    const std::unique_ptr<orvalia::AppInstance> instance =
        orvalia::AppInstance::claim(orvalia::build::kAppId);
    if (!instance->first() && instance->activateFirst(announced)) {
        return 0;
    }

    if (noDisplay(argc, argv)) {
        return refuseWithoutDisplay(argc, argv);
    }

    QGuiApplication app(argc, argv);
    setIdentity();
    orvalia::installTranslations();

    // Blocks that a load posts run on the event loop; after it ends they are dropped.
    QObject mainThreadAnchor;
    auto mainThread = std::make_shared<orvalia::QtMainThread>(&mainThreadAnchor);
    // The build's catalog, kept for the next start and for when the server cannot be reached.
    const orvalia::CatalogSource source = orvalia::CatalogSource::forThisBuild();
    // A person waits for the window's loads: a slow one goes on while bytes come.
    auto loader = orvalia::makeCatalogLoader(source, mainThread, std::nullopt);

    orvalia::WindowPlacement placement(orvalia::makeAppSettings(&app));
    const orvalia::WindowPlace place = placement.initialPlace(kNaturalSize, kMinimumSize);

    orvalia::AppShell shell(orvalia::ContentView(loader, source.catalogUrl),
                            orvalia::makeDesktopUrlOpener(), orvalia::hostSystemInfo(),
                            place.windowProperties(), orvalia::makeGioNetworkMonitor(),
                            orvalia::watchDesktopAppearance());
    if (shell.window() == nullptr) {
        return 1;
    }
    if (announced) {
        shell.screen().showBuild(announced->key, announced->seen);
    }
    instance->setOnActivate(
        [&shell](const orvalia::ActivationRequest& request) { shell.activate(request); });
    shell.screen().recordShownBuilds(std::make_shared<orvalia::ShownBuildsRecorder>(
        orvalia::KnownBuildsFile(orvalia::StateFile::defaultFolder())));
    placement.follow(shell.window());
    const int status = QGuiApplication::exec();
    instance->setOnActivate({});
    return status;
}
