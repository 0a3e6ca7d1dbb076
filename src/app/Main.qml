// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Templates as T
import Orvalia

// The app's one window: phone-sized at first, freely resizable.
T.ApplicationWindow {
    id: window

    required property MainScreen screen

    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: qsTr("Orvalia Helper")
    color: Appearance.windowBackground
    font.pixelSize: 17

    // The desktop's Quit closes the window as its close button does, so that what is kept on
    // closing (the window's place) is kept here too; the app ends with its last window.
    Shortcut {
        // Qt 6.4's linter does not know QtQuick's StandardKey.
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        screen: window.screen
    }
}
