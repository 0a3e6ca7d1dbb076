// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/app_shell.h"

#include <QtQml/qqml.h>
#include <QIcon>
#include <QUrl>

#include "app/appearance.h"
#include "app/focus_visibility.h"
#include "app/window_activation.h"
#include "generated/build_config.h"

namespace orvalia {

AppShell::AppShell(ContentView view, std::shared_ptr<UrlOpener> opener, const SystemInfo& system,
                   const QVariantMap& windowProperties, std::shared_ptr<NetworkMonitor> network,
                   std::shared_ptr<DesktopAppearance> desktopAppearance)
    : screen_(std::move(view), std::move(opener), system, std::move(network)),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QVariantMap properties = windowProperties;
    properties.insert(QStringLiteral("screen"), QVariant::fromValue(&screen_));
    engine_->setInitialProperties(properties);
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Orvalia/Main.qml")));
    if (QQuickWindow* shown = window()) {
        // For the window manager's title bar and task switcher on X11, and for Qt's own title
        // bar on Wayland.
        shown->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(build::kAppId))));
    }
    // Before the event loop draws the first frame.
    if (auto* appearance =
            engine_->singletonInstance<Appearance*>(qmlTypeId("Orvalia", 1, 0, "Appearance"))) {
        appearance->followDesktop(std::move(desktopAppearance));
    }
    // The marks follow the keyboard from the window's first key press on: the watch starts now,
    // not when a mark first asks for it.
    engine_->singletonInstance<FocusVisibility*>(qmlTypeId("Orvalia", 1, 0, "FocusVisibility"));
}

AppShell::~AppShell() {
    // The views go before the state they bind to.
    engine_.reset();
}

void AppShell::activate(const ActivationRequest& request) {
    bringWindowForward(window(), request);
    if (request.build) {
        screen_.showBuild(request.build->key, request.build->seen);
    }
}

QQuickWindow* AppShell::window() const {
    const auto roots = engine_->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

}  // namespace orvalia
