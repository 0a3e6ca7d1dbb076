// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Templates as T
import Orvalia

// One setting on a card of its own: its name and a switch across the card's whole row (a click
// anywhere on it, Space, Return or Enter turns it over), and a short line about it beneath.
FocusScope {
    id: card

    property string text
    property string explanation
    // The setting's state; the switch shows it and asks for a change through `switched`.
    property bool checked: false

    signal switched(bool on)

    width: parent ? parent.width : 0
    implicitHeight: explanationText.y + explanationText.height

    T.Switch {
        id: control

        objectName: card.objectName + "Switch"
        width: card.width
        height: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
        leftPadding: 16
        rightPadding: 16
        topPadding: 6
        bottomPadding: 6
        spacing: 12
        focus: true
        focusPolicy: Qt.StrongFocus
        text: card.text
        checked: card.checked
        Accessible.name: text
        Accessible.description: card.explanation

        onToggled: {
            card.switched(checked)
            // The click took the switch off its binding: it shows the setting again.
            checked = Qt.binding(() => card.checked)
        }
        Keys.onReturnPressed: {
            control.toggle()
            control.toggled()
        }
        Keys.onEnterPressed: {
            control.toggle()
            control.toggled()
        }

        background: Rectangle {
            radius: 10
            antialiasing: true
            color: control.down ? Qt.darker(Appearance.cardBackground, 1.08) : Appearance.cardBackground
            FocusMark {
                focused: control.activeFocus
                inset: 1
                radius: parent.radius
            }
        }

        contentItem: Text {
            leftPadding: 0
            rightPadding: control.indicator.width + control.spacing
            text: control.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            color: Appearance.primary
            opacity: control.enabled ? 1 : 0.4
            font.pixelSize: 16
            font.bold: true
        }

        // The track, filled while on, and its knob at the end it points to.
        indicator: Rectangle {
            x: control.width - width - control.rightPadding
            y: (control.height - height) / 2
            implicitWidth: 51
            implicitHeight: 31
            radius: height / 2
            color: control.checked ? Appearance.blue : Appearance.switchTrack
            opacity: control.enabled ? 1 : 0.4
            Behavior on color {
                ColorAnimation { duration: 150 }
            }

            Rectangle {
                objectName: "switchKnob"
                x: 2 + control.visualPosition * (parent.width - width - 4)
                y: 2
                width: parent.height - 4
                height: width
                radius: width / 2
                color: "white"
                border.width: 0.5
                border.color: Qt.rgba(0, 0, 0, 0.15)
                Behavior on x {
                    enabled: !control.pressed
                    NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    Text {
        id: explanationText
        objectName: card.objectName + "Explanation"
        x: 16
        y: control.height + 6
        width: card.width - 32
        text: card.explanation
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Appearance.secondary
        font.pixelSize: 13
    }
}
