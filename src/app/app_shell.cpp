// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/app_shell.h"

#include <QtQml/qqml.h>
#include <QUrl>

#include "app/focus_visibility.h"

namespace orvalia {

AppShell::AppShell(ContentView view, std::shared_ptr<UrlOpener> opener, const SystemInfo& system,
                   const QVariantMap& windowProperties, std::shared_ptr<NetworkMonitor> network)
    : screen_(std::move(view), std::move(opener), system, std::move(network)),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QVariantMap properties = windowProperties;
    properties.insert(QStringLiteral("screen"), QVariant::fromValue(&screen_));
    engine_->setInitialProperties(properties);
    engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Orvalia/Main.qml")));
    // The marks follow the keyboard from the window's first key press on: the watch starts now,
    // not when a mark first asks for it.
    engine_->singletonInstance<FocusVisibility*>(qmlTypeId("Orvalia", 1, 0, "FocusVisibility"));
}

AppShell::~AppShell() {
    // The views go before the state they bind to.
    engine_.reset();
}

void AppShell::activate(const ActivationRequest& request) {
    bringForward(request.activationToken);
    if (request.build) {
        screen_.showBuild(request.build->key, request.build->seen);
    }
}

void AppShell::bringForward(const std::string& activationToken) {
    QQuickWindow* shown = window();
    if (shown == nullptr) {
        return;
    }
    // Qt's Wayland integration reads the token from the environment when asked to activate.
    if (!activationToken.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    }
    if (shown->windowStates() & Qt::WindowMinimized) {
        shown->setWindowStates(shown->windowStates() & ~Qt::WindowMinimized);
    }
    shown->show();
    shown->raise();
    shown->requestActivate();
}

QQuickWindow* AppShell::window() const {
    const auto roots = engine_->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

}  // namespace orvalia
