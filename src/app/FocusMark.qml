// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The ring around the control that has keyboard focus, shown while the keyboard is in use.
Rectangle {
    // The control has keyboard focus.
    property bool focused: false
    property real inset: -3

    objectName: "focusMark"
    anchors.fill: parent
    anchors.margins: inset
    color: "transparent"
    border.width: 2
    border.color: Appearance.focusMark
    visible: focused && FocusVisibility.keyboardUsed
}
