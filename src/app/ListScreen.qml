// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
pragma ComponentBehavior: Bound

import QtQuick
import Orvalia

// A screen pushed inside the sheet: a title for the bar and one rounded card of 44 pt rows, one
// for each item of `model`, made by `delegate`, with a line between two rows.
Flickable {
    id: screen

    property string title
    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property real rowHeight: 44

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
    }
}
