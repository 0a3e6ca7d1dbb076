// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// What the background check may announce: new builds, and new nightly builds as well. The
// switches show the settings file's values and change them there at once.
FocusScope {
    id: screen

    property string title: qsTr("Notifications")

    objectName: "notificationsScreen"
    Accessible.role: Accessible.Pane
    Accessible.name: title

    NotificationSwitches {
        id: switches
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: cards.y + cards.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: cards
            x: 16
            y: 20
            width: parent.width - 32
            spacing: 24

            SwitchCard {
                objectName: "newBuilds"
                focus: true
                text: qsTr("New builds")
                explanation: qsTr("The app checks once a day in the background and shows one "
                                  + "notification for each new build.")
                checked: switches.newBuilds
                onSwitched: (on) => switches.newBuilds = on
            }

            SwitchCard {
                objectName: "nightlyBuilds"
                enabled: switches.newBuilds
                text: qsTr("Nightly builds")
                explanation: qsTr("While “New builds” is on, announces new nightly builds too.")
                checked: switches.nightlyBuilds
                onSwitched: (on) => switches.nightlyBuilds = on
            }
        }
    }
}
