// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

#include "app/app_shell.h"
#include "catalog/loader.h"
#include "platform/http_client.h"
#include "platform/network_monitor.h"
#include "platform/system_info.h"
#include "platform/url_opener.h"
#include "support/loopback_server.h"

namespace orvalia::testing {

// The whole app in a real window, its catalog loaded by the real loader from a real HTTPS server
// on loopback, with the Qt event loop as the main thread.
class ScreenHarness {
public:
    struct Options {
        // The server's answer to the catalog request; no catalog: the request is left unanswered
        // until `answerCatalog`.
        std::optional<std::string> catalog;
        const SystemInfo* system = nullptr;  // null: this machine
        // The HTTP status that goes with `catalog`.
        int status = 200;
        // Where the app fetches its catalog; empty: this harness's server.
        std::string catalogUrl = std::string();
        std::chrono::seconds idleLimit = kIdleLimit;
        // Keeps the last good catalog in the user's cache folder ($XDG_CACHE_HOME), as the app.
        bool cache = false;
        std::shared_ptr<NetworkMonitor> network = nullptr;
        // A minisign public key: the app is built with it, and its loader is the one the app
        // builds (makeCatalogLoader), which keeps the last good catalog as `cache` does; the
        // server answers `signature` beside the catalog.
        std::string publicKey = std::string();
        std::string signature = std::string();
        // The window's size and place as it is made (WindowPlace::windowProperties).
        QVariantMap windowProperties = QVariantMap();
        // The desktop's light or dark setting; none: the palette decides.
        std::shared_ptr<DesktopAppearance> desktopAppearance = nullptr;
        // With a `publicKey`: this harness's server is the build's own mirror (its catalog's
        // address, `catalogUrl`, another place).
        bool serverIsMirror = false;
    };

    explicit ScreenHarness(Options options);
    ~ScreenHarness();

    LoopbackServer& server() { return server_; }
    // The window came on screen.
    bool exposed() const { return exposed_; }
    AppShell& shell() { return *shell_; }
    MainScreen& screen() { return shell_->screen(); }
    const MainScreen& screenFor() const { return shell_->screen(); }
    QQuickWindow& window() { return *shell_->window(); }

    // Lets a request left waiting go on, with this body.
    void answerCatalog(std::string body);
    // Serves this catalog from now on (for refreshes).
    void serveCatalog(std::string body);

    // Waits until the main screen leaves Loading and the details panel, if any, is in place.
    bool waitUntilLoaded();
    // No fade of the main screen is under way and the panel matches the selection.
    bool settled() const;

    // The item with this object name anywhere in the window, popups included; null if none.
    QQuickItem* find(const QString& objectName) const;
    // The item is on screen: visible all the way up, fully opaque, inside the window.
    static bool isShown(const QQuickItem* item);
    // The control has keyboard focus and shows its focus mark.
    static bool focusMarkShown(const QQuickItem* control);
    // Waits until the item stops moving on screen (transitions ended).
    static bool waitUntilStill(const QQuickItem* item);
    // A left click at the item's centre, as a user's.
    void click(QQuickItem* item);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A finger dragging from the item's centre by `dy` points, in steps.
    void drag(QQuickItem* item, int dy);

    // The version picker sheet; null until its first presentation makes it.
    QObject* sheet() const;
    // The sheet, opened and settled.
    bool openSheet();
    bool sheetOpen() const;
    // A row of the sheet's list by its label; null when no such row exists now.
    QQuickItem* sheetRow(const QString& label) const;
    // The same, waiting for the list to make the row.
    QQuickItem* waitForSheetRow(const QString& label) const;
    // The labels of the sheet's rows that the list holds now, in list order.
    QStringList sheetRowLabels() const;

    // Saves the window as <screenshot folder>/<name>.png and returns the path.
    QString screenshot(const QString& name);

private:
    struct HeldAnswer;

    LoopbackServer server_;
    std::shared_ptr<HeldAnswer> held_;
    QObject anchor_;
    std::unique_ptr<AppShell> shell_;
    bool exposed_ = false;
};

// The messages Qt prints while this lives (QML's warnings among them), still printed as well.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // The messages so far that contain `part`.
    QStringList containing(const QString& part) const;
};

// Text of a Text item (its "text" property).
QString textOf(const QQuickItem* item);

}  // namespace orvalia::testing
