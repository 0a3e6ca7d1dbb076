// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
pragma ComponentBehavior: Bound

import QtQuick
import Orvalia

// A screen pushed inside the sheet: a title for the bar and one rounded card of 44 pt rows, one
// for each item of `model`, made by `delegate`, with a line between two rows. The keyboard reads
// the rows one by one: the screen's focus is its current row's, which the arrow keys, Home and
// End move and Tab reaches, and a screen reader speaks each row as it comes. Each delegate names
// itself for screen readers as a list item, takes the focus while `index` is `currentIndex`, and
// is a Tab stop only then.
FocusScope {
    id: screen

    property string title
    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property real rowHeight: 44
    // The row the keyboard is on.
    property int currentIndex: 0

    function focusRow(index) {
        const row = repeater.itemAt(index)
        if (!row)
            return
        // The row takes the focus before it becomes the Tab stop that the last one stops being.
        row.forceActiveFocus(Qt.OtherFocusReason)
        screen.currentIndex = index
        const place = row.mapToItem(scroller.contentItem, 0, 0)
        if (place.y < scroller.contentY)
            scroller.contentY = Math.max(0, place.y - 20)
        else if (place.y + row.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height,
                                         place.y + row.height + 20 - scroller.height)
    }

    focus: true
    Keys.onUpPressed: focusRow(Math.max(0, currentIndex - 1))
    Keys.onDownPressed: focusRow(Math.min(repeater.count - 1, currentIndex + 1))
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Home)
            focusRow(0)
        else if (event.key === Qt.Key_End)
            focusRow(repeater.count - 1)
        else
            return
        event.accepted = true
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: card.y + card.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.role: Accessible.List
        Accessible.name: screen.title

        Rectangle {
            id: card
            x: 16
            y: 20
            width: scroller.width - 32
            height: rowsColumn.height
            radius: 10
            color: Appearance.cardBackground

            Column {
                id: rowsColumn
                x: 16
                width: parent.width - 32

                Repeater {
                    id: repeater
                }
            }

            Repeater {
                model: Math.max(0, repeater.count - 1)

                Rectangle {
                    required property int index

                    x: 16
                    y: (index + 1) * screen.rowHeight
                    width: card.width - 16
                    height: 1
                    color: Appearance.separator
                }
            }

            // The ring around the focused row.
            FocusMark {
                readonly property Item row: repeater.itemAt(screen.currentIndex)

                anchors.fill: undefined
                y: row ? row.y : 0
                width: card.width
                height: screen.rowHeight
                inset: 0
                radius: card.radius
                focused: row ? row.activeFocus : false
            }
        }
    }
}
