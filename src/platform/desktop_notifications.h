// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace orvalia {

// What the person did with a notification shown: activated it.
struct NotificationActivation {
    // The activation token the desktop gave with it, for the window that opens to be allowed to
    // take the focus; empty when none came.
    std::string token;
    // Which notification: its place among those shown, in the order they were shown from 0.
    std::size_t notification = 0;
};

// One notification, in plain text, its summary and label on one line (as the notification texts
// make them: notifications/shown_text.h).
struct DesktopNotification {
    std::string summary;
    std::string body;
    // The label of the notification's default action, which opens the app's window.
    std::string openLabel;
    // News that must not wait: the notification service's critical urgency (which stays on
    // screen until answered), the portal's "urgent" priority. Otherwise normal.
    bool critical = false;
};

// Who sends the notifications: the application ID (its desktop entry and icon) and its name.
struct NotifyingApp {
    std::string id;
    std::string name;
};

// The desktop's notification service on the session bus: org.freedesktop.Notifications, or the
// desktop portal's notifications for a sandboxed app. Answers (a notification closed, or its
// default action invoked) arrive as D-Bus signals on the GLib main context of the thread that
// shows the first notification; they are seen only while that context runs.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Shows one notification; false when it could not be shown (no session bus, no
    // notification service, or the service refused it). Prints nothing. Its texts, and the
    // app's name, go out as valid UTF-8 (validUtf8), whatever they hold.
    virtual bool show(const DesktopNotification& notification) = 0;

    // Whether the service tells of a click on a notification shown: the notification service
    // says so by the "actions" capability, the portal always does. Without it nobody can answer.
    virtual bool tellsOfClicks() const = 0;

    // Whether the person answered: one notification was activated, or every one shown was
    // closed. The portal never says that a notification was closed, only that it was activated.
    virtual bool answered() const = 0;

    // Set once a notification was activated.
    virtual const std::optional<NotificationActivation>& activation() const = 0;

    // Whether the person answered the notification at this place among those shown: activated
    // it, or dismissed it (closed with the notification service's reason "dismissed by the
    // user"; the portal never says so). One that expired, or was taken back, was not answered.
    virtual bool answered(std::size_t notification) const = 0;

    // Takes back every notification still shown, for a sender that stops listening: a click on
    // one that stayed would reach nobody.
    virtual void withdraw() = 0;
};

// With `sandboxed` (a Flatpak), through the portal; otherwise straight to the notification
// service. Without a session bus, a sender that shows nothing.
std::unique_ptr<DesktopNotifications> makeDesktopNotifications(NotifyingApp app, bool sandboxed);

// Whether this process runs in a Flatpak sandbox.
bool runningSandboxed();

}  // namespace orvalia
