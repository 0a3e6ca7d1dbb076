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
    rows: facts.labels

    rowDelegate: RowLayout {
        property int rowIndex: -1
        property var rowData: ""

        spacing: 8

        Text {
            objectName: "deviceLabel_" + rowIndex
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            text: rowData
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
            objectName: "deviceValue_" + rowIndex
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            text: rowIndex >= 0 ? device.facts.values[rowIndex] : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            clip: true
            color: Appearance.primary
            font.pixelSize: 16
            font.bold: true
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("%1: %2").arg(rowData).arg(text)

            // A value too wide for its box shows whole while the pointer rests on it.
            HoverHandler { id: valueHover }
            ToolTip {
                id: valueTip
                objectName: "deviceValueTip_" + rowIndex
                text: parent.text
                delay: 500
                visible: valueHover.hovered && parent.truncated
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
