// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>
#include <string>

#include "app/main_screen.h"
#include "platform/app_instance.h"
#include "platform/desktop_appearance.h"

namespace orvalia {

// The app's one window, showing ContentView over the given main-screen state.
class AppShell {
public:
    // `windowProperties` are set on the window before it shows (its size and position). With a
    // network monitor, a failed load is tried again when the network comes back; with the
    // desktop's appearance, the window is light or dark as the desktop asks (without, as the
    // palette is).
    AppShell(ContentView view, std::shared_ptr<UrlOpener> opener, const SystemInfo& system,
             const QVariantMap& windowProperties = {},
             std::shared_ptr<NetworkMonitor> network = nullptr,
             std::shared_ptr<DesktopAppearance> desktopAppearance = nullptr);
    ~AppShell();

    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    MainScreen& screen() { return screen_; }
    QQmlApplicationEngine& engine() { return *engine_; }
    // Null when the window's QML failed to load.
    QQuickWindow* window() const;

    // What a later start or a launcher's activation asks: the window back from minimised and in
    // front with the keyboard focus, on the build it was asked to show.
    void activate(const ActivationRequest& request);

private:
    MainScreen screen_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace orvalia
