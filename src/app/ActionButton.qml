// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Templates as T
import Orvalia

// The app's button: its text (or other content) on a fill that changes while pressed, the ring
// while it has keyboard focus, and Return or Enter pressing it as Space does.
T.AbstractButton {
    id: button

    property color fill: "transparent"
    property color pressedFill: fill
    property color textColor: Appearance.primary
    property int textSize: 17
    property int textWeight: Font.Normal
    property real radius: 0
    property real focusInset: -3
    property real focusRadius: radius + 3

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        color: button.textColor
        font.pixelSize: button.textSize
        font.weight: button.textWeight
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: button.radius
        antialiasing: true
        color: button.down ? button.pressedFill : button.fill
        FocusMark {
            focused: button.activeFocus
            inset: button.focusInset
            radius: button.focusRadius
        }
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
