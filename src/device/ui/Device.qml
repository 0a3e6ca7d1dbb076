// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvalia

// The device's model identifier, iOS version, architecture and kernel release, read from the
// probes each time this screen is built.
ListScreen {
    id: device

    required property MainScreen screen
    // Held here so the probes' result lives as long as the screen.
    readonly property var facts: screen.probeDevice()

    objectName: "deviceScreen"
    title: qsTr("Device")
    model: facts

    delegate: RowLayout {
        id: row

        required property int index
        required property string label
        required property string value

        width: parent ? parent.width : 0
        height: device.rowHeight
        spacing: 8
        focus: row.index === device.currentIndex
        activeFocusOnTab: row.index === device.currentIndex
        // Read as one: the label and its value together.
        Accessible.role: Accessible.ListItem
        Accessible.name: qsTr("%1: %2").arg(row.label).arg(row.value)
        Accessible.focusable: true

        Text {
            objectName: "deviceLabel_" + row.index
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            text: row.label
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            color: Appearance.primary
            font.pixelSize: 16
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Text {
            text: "->"
            textFormat: Text.PlainText
            color: Appearance.primary
            font.pixelSize: 16
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Text {
            id: valueText
            objectName: "deviceValue_" + row.index
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            text: row.value
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            clip: true
            color: Appearance.primary
            font.pixelSize: 16
            font.bold: true

            // A value too wide for its box shows whole while the pointer rests on it.
            HoverHandler { id: valueHover }
            ToolTip {
                id: valueTip
                objectName: "deviceValueTip_" + row.index
                text: valueText.text
                delay: 500
                visible: valueHover.hovered && valueText.truncated
                contentItem: Text {
                    text: valueTip.text
                    textFormat: Text.PlainText
                    color: Appearance.cardBackground
                    font.pixelSize: 13
                }
                background: Rectangle {
                    radius: 6
                    color: Appearance.primary
                    opacity: 0.9
                }
            }
        }
    }
}
