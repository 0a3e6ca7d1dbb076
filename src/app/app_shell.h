// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>
#include <string>

#include "app/main_screen.h"
#include "platform/app_instance.h"

namespace orvalia {

// The app's one window, showing ContentView over the given main-screen state.
class AppShell {
public:
    // `windowProperties` are set on the window before it shows (its size and position). With a
    // network monitor, a failed load is tried again when the network comes back.
    AppShell(ContentView view, std::shared_ptr<UrlOpener> opener, const SystemInfo& system,
             const QVariantMap& windowProperties = {},
             std::shared_ptr<NetworkMonitor> network = nullptr);
    ~AppShell();

    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    MainScreen& screen() { return screen_; }
    QQmlApplicationEngine& engine() { return *engine_; }
    // Null when the window's QML failed to load.
    QQuickWindow* window() const;

    // Shows the window in front and asks for the keyboard focus, as a later start of the app
    // asks; `activationToken` is the desktop's permission for that on Wayland (empty: none).
    void bringForward(const std::string& activationToken);
    // What a later start asks: the window in front, on the build it was asked to show.
    void activate(const ActivationRequest& request);

private:
    MainScreen screen_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace orvalia
