// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Controls.Basic
import Orvalia

// The app's one window: phone-sized at first, freely resizable.
ApplicationWindow {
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

    ContentView {
        objectName: "contentView"
        anchors.fill: parent
        screen: window.screen
    }
}
