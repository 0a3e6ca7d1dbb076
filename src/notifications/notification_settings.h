// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

namespace orvalia {

// Which news the background check may announce. The person sets them on the Notifications
// screen; `orvalia-helper --check` reads them from the same settings file.
struct NotificationSettings {
    // A new release build. Off means nothing is announced at all.
    bool newBuilds = true;
    // A new nightly build too; only with newBuilds on.
    bool nightlyBuilds = false;

    bool announcesNightlyBuilds() const { return newBuilds && nightlyBuilds; }
};

// Their keys in the app's settings file ($XDG_CONFIG_HOME/org.orvalia.Helper.ini), beside the
// window's place.
inline constexpr const char* kNewBuildsSettingKey = "Notifications/newBuilds";
inline constexpr const char* kNightlyBuildsSettingKey = "Notifications/nightlyBuilds";

// What a switch's stored text reads as: "true" or "false" (in any case) or "1" or "0". No value,
// and anything else (a hand edit gone wrong, a damaged file), reads as the switch's default, so
// that a bad line neither silences the news nor turns the nightly builds on.
bool readSwitch(std::optional<std::string_view> stored, bool byDefault);
// Both switches from their stored texts.
NotificationSettings readNotificationSettings(std::optional<std::string_view> newBuilds,
                                              std::optional<std::string_view> nightlyBuilds);
// The text a switch is stored as.
std::string_view switchText(bool on);

}  // namespace orvalia
