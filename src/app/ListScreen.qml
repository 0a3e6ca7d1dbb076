import QtQuick
import QtQuick.Controls.Basic
import Orvalia

// A screen pushed inside the sheet: a title for the bar and one rounded card of bold 16 pt rows.
Flickable {
    id: screen

    property string title
    // The rows' texts; each row is made by `rowDelegate`.
    property alias rows: repeater.model
    property Component rowDelegate

    contentWidth: width
    contentHeight: card.y + card.height + 24
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    focus: true
    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: title

    Rectangle {
        id: card
        x: 16
        y: 20
        width: screen.width - 32
        height: rowsColumn.height
        radius: 10
        color: Appearance.cardBackground

        Column {
            id: rowsColumn
            width: parent.width

            Repeater {
                id: repeater

                delegate: Item {
                    id: rowItem

                    required property int index
                    required property var modelData

                    width: rowsColumn.width
                    height: 44

                    Rectangle {
                        visible: rowItem.index > 0
                        x: 16
                        width: parent.width - 16
                        height: 1
                        color: Appearance.separator
                    }
                    Loader {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        sourceComponent: screen.rowDelegate
                        // Each row component declares rowIndex and rowData.
                        onLoaded: {
                            item.rowIndex = rowItem.index
                            item.rowData = rowItem.modelData
                        }
                    }
                }
            }
        }
    }
}
