// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <vector>

// GIO's types, declared as GIO does, so that Qt code can include this header (GIO's headers name
// a field `signals`, a word Qt's headers take).
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GSubprocess GSubprocess;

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

    // Changes a setting as the desktop does, which announces it (SettingChanged). `value` is
    // written as GLib's text form of values: "uint32 1", "'dark'", "(0.1, 0.2, 0.3)". Whether the
    // portal took it.
    bool set(const std::string& settingNamespace, const std::string& key, const std::string& value);

    // The calls made to the portal so far, each as its method's name and its arguments as GLib
    // prints them ("ReadAll (['org.freedesktop.appearance'],)").
    std::vector<std::string> calls() const;

private:
    GDBusConnection* bus_ = nullptr;
    GSubprocess* process_ = nullptr;
    bool started_ = false;
};

}  // namespace orvalia::testing
