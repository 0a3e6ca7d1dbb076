// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvalia {

// A build that a notification announced, for the window to show.
struct AnnouncedBuild {
    // Its key in the catalog's "order".
    std::string key;
    // When the announcing check had the catalog that lists it: a window showing an older catalog
    // loads it again first.
    std::chrono::system_clock::time_point seen;
};

// What a later start of the app asks of the first: to bring its window forward, and to show the
// build that the later start was asked to show.
struct ActivationRequest {
    // The token the desktop gave the later start (XDG_ACTIVATION_TOKEN), which lets the window
    // take the focus on Wayland; empty when it had none.
    std::string activationToken;
    // The X11 startup notification ID of the launch (DESKTOP_STARTUP_ID): its time lets the
    // window take the focus, and the window ends the launch's feedback. Empty when it had none.
    std::string startupId = std::string();
    std::optional<AnnouncedBuild> build = std::nullopt;
};

// One app per session: the first process to start owns the application ID on the session bus and
// answers org.freedesktop.Application's calls at the ID's object path; a later start finds it
// there and asks it to come forward. Without a session bus every process is the only one.
class AppInstance {
public:
    using OnActivate = std::function<void(const ActivationRequest&)>;

    // Claims `appId` for this process.
    static std::unique_ptr<AppInstance> claim(const std::string& appId);

    virtual ~AppInstance() = default;

    // Whether this process holds the ID (or there is no session bus to share it on).
    virtual bool first() const = 0;

    // A later start: asks the first to bring its window forward, passing on this process's
    // activation token and the build to show. Whether the first answered.
    virtual bool activateFirst(const std::optional<AnnouncedBuild>& build = std::nullopt) = 0;

    // The first: what a later start's request does. Requests arrive on the GLib main context of
    // the thread that claimed the ID (the app's event loop); one that came before this was set is
    // handed over now.
    virtual void setOnActivate(OnActivate onActivate) = 0;
};

}  // namespace orvalia
