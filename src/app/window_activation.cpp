// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/window_activation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "app/window_placement.h"

namespace orvalia {

namespace {

// Startup notification sends its messages in pieces of this many bytes.
constexpr std::size_t kStartupPiece = 20;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t root = reply != nullptr ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return root;
}

// Tells the launcher that the launch it shows feedback for has ended: "remove: ID=…" to the
// root window, the ID quoted as the startup notification protocol quotes values.
void endLaunchFeedback(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                       const std::string& startupId) {
    std::string message = "remove: ID=\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\') {
            message += '\\';
        }
        message += c;
    }
    message += '"';
    const xcb_atom_t first = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    const std::size_t length = message.size() + 1;  // the closing NUL is part of the message
    for (std::size_t sent = 0; sent < length; sent += kStartupPiece) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = sent == 0 ? first : more;
        std::memcpy(event.data.data8, message.c_str() + sent,
                    std::min(kStartupPiece, length - sent));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

// Asks the window manager to activate the window for a launch that the person started at
// `time`: a window manager that prevents focus stealing compares that time with the person's
// last input elsewhere.
void activateAt(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                std::uint32_t time) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;  // the request comes from an application
    event.data.data32[1] = time;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

void bringForwardOnX11(QWindow* window, const std::string& startupId) {
    if (window->windowStates() & Qt::WindowMinimized) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
    // Other platforms (offscreen) may answer for X11 without a connection of their own.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (startupId.empty() || QGuiApplication::platformName() != QLatin1String("xcb") ||
        x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_WINDOW_NONE) {
        return;
    }
    if (const auto time = launchTime(startupId)) {
        activateAt(connection, root, id, *time);
    }
    endLaunchFeedback(connection, root, id, startupId);
    xcb_flush(connection);
}

void bringForwardOnWayland(QWindow* window, const std::string& activationToken) {
    // Qt's Wayland integration hands the token from the environment to the compositor.
    if (!activationToken.empty()) {
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    }
    // Wayland does not tell a window that it was minimised; Qt clears the state at once.
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->requestActivate();
    // A frame that the compositor does not answer tells Qt that the window is not shown.
    window->requestUpdate();
    QTimer::singleShot(kActivationGrace, window, [window = QPointer<QWindow>(window)] {
        if (window && window->isVisible() && !window->isExposed()) {
            window->hide();
            window->show();
            window->requestActivate();
        }
    });
}

}  // namespace

std::optional<std::uint32_t> launchTime(std::string_view startupId) {
    const std::size_t at = startupId.rfind("_TIME");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view digits = startupId.substr(at + 5);
    std::uint32_t time = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return time;
}

void bringWindowForward(QWindow* window, const ActivationRequest& request) {
    if (window == nullptr) {
        return;
    }
    if (onWayland()) {
        bringForwardOnWayland(window, request.activationToken);
    } else {
        // A launcher names an X11 launch by its startup ID; a notification's token is the same.
        bringForwardOnX11(window,
                          request.startupId.empty() ? request.activationToken : request.startupId);
    }
}

}  // namespace orvalia
