// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

namespace orvalia {

// Which news the background check may announce. The person sets them on the Notifications
// screen; `orvalia-helper --check` reads them from the same settings file.
struct NotificationSettings {
    // A new release build. Off means nothing is announced at all.
    bool newBuilds = true;
    // A new nightly build too; only with newBuilds on.
    bool nightlyBuilds = false;
};

// Their keys in the app's settings file ($XDG_CONFIG_HOME/org.orvalia.Helper.ini), beside the
// window's place.
inline constexpr const char* kNewBuildsSettingKey = "Notifications/newBuilds";
inline constexpr const char* kNightlyBuildsSettingKey = "Notifications/nightlyBuilds";

}  // namespace orvalia
