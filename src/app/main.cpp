#include <QGuiApplication>

#include "app/app_shell.h"
#include "app/qt_main_thread.h"
#include "build_config.h"
#include "catalog/loader.h"
#include "platform/http_client.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvalia Helper"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvalia-helper"));

    // Blocks that a load posts run on the event loop; after it ends they are dropped.
    QObject mainThreadAnchor;
    auto mainThread = std::make_shared<orvalia::QtMainThread>(&mainThreadAnchor);
    std::shared_ptr<orvalia::HttpClient> http =
        orvalia::makeCurlHttpClient({.caFile = orvalia::build::kCatalogCaFile});
    auto loader = std::make_shared<orvalia::CatalogLoader>(http, mainThread);

    orvalia::AppShell shell(orvalia::ContentView(loader), orvalia::makeDesktopUrlOpener(),
                            orvalia::hostSystemInfo());
    if (shell.window() == nullptr) {
        return 1;
    }
    return QGuiApplication::exec();
}
