// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The ring around the control that has keyboard focus, shown while the keyboard is in use: the
// text colour with a thin line of the window's colour inside, so that it stands out next to any
// button's fill (the blue "Install" among them), on cards and on the animated background.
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

    Rectangle {
        anchors.fill: parent
        anchors.margins: parent.border.width
        radius: Math.max(0, parent.radius - parent.border.width)
        color: "transparent"
        border.width: 1
        border.color: Appearance.focusMarkHalo
    }
}
