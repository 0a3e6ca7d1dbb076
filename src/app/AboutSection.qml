// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The About section's destinations: the screens that its links push inside the sheet, each a
// property named after its link's key and "Screen".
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
    property Component notificationsScreen: Component {
        NotificationsScreen {}
    }

    // The screen behind a link of the section: the one named here after the link's key. The
    // links themselves, their order and keys, are the picker's (PickerListModel).
    function destination(key) {
        const page = about[key + "Screen"]
        return page !== undefined ? page : null
    }
}
