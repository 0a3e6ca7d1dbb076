// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gio/gio.h>

#include <map>
#include <string>
#include <vector>

namespace orvalia::testing {

// The desktop portal's Settings interface on the session bus, played by python3-dbusmock with
// the template settings_portal.py: it answers reads from the settings it holds, records every
// call, and announces the changes a test makes as a desktop announces a person's.
class SettingsPortal {
public:
    struct Options {
        // The uint32 settings of org.freedesktop.appearance ("color-scheme", "contrast").
        std::map<std::string, unsigned> appearance;
        // Seconds the portal takes before each answer to a read (a portal that is starting).
        int answerDelay = 0;
    };

    // Starts the portal and waits until it holds its name on the bus; `started()` says whether
    // it did.
    explicit SettingsPortal(Options options);
    // Ends the portal and waits for its process.
    ~SettingsPortal();

    SettingsPortal(const SettingsPortal&) = delete;
    SettingsPortal& operator=(const SettingsPortal&) = delete;

    bool started() const { return started_; }

    // Changes a setting as the desktop does, which announces it (SettingChanged); takes
    // `value` if it is floating. Whether the portal took it.
    bool set(const std::string& settingNamespace, const std::string& key, GVariant* value);

    // The calls made to the portal so far, each as its method's name and its arguments as GLib
    // prints them ("ReadAll (['org.freedesktop.appearance'],)").
    std::vector<std::string> calls() const;

private:
    GDBusConnection* bus_ = nullptr;
    GSubprocess* process_ = nullptr;
    bool started_ = false;
};

}  // namespace orvalia::testing
