// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The About section's destinations: the screens that its links push inside the sheet.
QtObject {
    id: about

    required property MainScreen screen

    // StackView makes these screens outside this file's context, which Qt 6.4 cannot bind to
    // them (ComponentBehavior: Bound); the ids here are reached all the same.
    // qmllint disable unqualified
    property Component deviceScreen: Component {
        Device {
            screen: about.screen
        }
    }
    // qmllint enable unqualified
    property Component creditsScreen: Component {
        Credits {}
    }

    // The screen behind a link of the section, by the link's key.
    function destination(key) {
        if (key === "device")
            return deviceScreen
        if (key === "credits")
            return creditsScreen
        return null
    }
}
