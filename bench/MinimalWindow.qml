// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick

// The floor for start-up: a window of the app's size that shows one text.
Window {
    width: 390
    height: 844
    visible: true
    title: "Orvalia Helper"

    Text {
        anchors.centerIn: parent
        text: "Orvalia Helper"
        font.pixelSize: 17
    }
}
