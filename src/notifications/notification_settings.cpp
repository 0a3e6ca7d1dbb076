// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/notification_settings.h"

#include <algorithm>
#include <cctype>

namespace orvalia {

namespace {

// True when text has word's length and each character, lowercased, equals word's. Word must
// therefore be lowercase, so "TRUE" and "True" both match "true".
bool sameWord(std::string_view text, std::string_view word) {
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

bool readSwitch(std::optional<std::string_view> stored, bool byDefault) {
    if (!stored) {
        return byDefault;
    }
    // Only an exact "1" or "0" counts; " 1", "01" or "yes" fall to the default below.
    if (sameWord(*stored, "true") || *stored == "1") {
        return true;
    }
    if (sameWord(*stored, "false") || *stored == "0") {
        return false;
    }
    return byDefault;
}

NotificationSettings readNotificationSettings(std::optional<std::string_view> newBuilds,
                                              std::optional<std::string_view> nightlyBuilds) {
    // A default-built struct supplies each switch's default: new builds on, nightly builds off.
    const NotificationSettings defaults;
    return {.newBuilds = readSwitch(newBuilds, defaults.newBuilds),
            .nightlyBuilds = readSwitch(nightlyBuilds, defaults.nightlyBuilds)};
}

// These are lowercase texts that readSwitch reads back as the same value.
std::string_view switchText(bool on) {
    return on ? "true" : "false";
}

}  // namespace orvalia
