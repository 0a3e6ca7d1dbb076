// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// One row of the version picker's list: a section header, a group's label with its disclosure
// mark, a build, or an About link. Rows of a section sit on one rounded card. A plain item, not
// a control: screen readers read the rows through the tree around the list (PickerTree), and a
// control would announce itself whenever the list moves its focus to it.
Item {
    id: row

    required property int index
    required property int kind
    required property string label
    required property string key
    required property bool expanded
    // A build row shows the chosen build: it carries a check mark.
    required property bool chosen
    required property bool firstInCard
    required property bool lastInCard
    // The list has keyboard focus and this is its current row.
    property bool focusMarked: false

    readonly property bool isHeader: kind === PickerListModel.SectionHeader
    readonly property bool isGroup: kind === PickerListModel.Group
    readonly property bool isBuild: kind === PickerListModel.Build
    readonly property bool isLink: kind === PickerListModel.Link
    readonly property real cardInset: 16
    readonly property real cardRadius: 10

    signal activated(int row)

    // The row is pressed: it darkens.
    readonly property alias down: tap.pressed

    objectName: "pickerRow_" + index
    width: ListView.view ? ListView.view.width : 0
    height: isHeader ? (index === 0 ? 44 : 52) : 44
    enabled: !isHeader

    TapHandler {
        id: tap
        onTapped: row.activated(row.index)
    }

    Item {
        anchors.fill: parent
        // The card: rounded only at the section's first and last rows.
        Rectangle {
            visible: !row.isHeader
            x: row.cardInset
            width: parent.width - 2 * row.cardInset
            height: parent.height
            radius: (row.firstInCard || row.lastInCard) ? row.cardRadius : 0
            color: row.down ? Qt.darker(Appearance.cardBackground, 1.08) : Appearance.cardBackground

            // Square off the corners that are not the card's ends.
            Rectangle {
                visible: !row.firstInCard && row.lastInCard
                width: parent.width
                height: row.cardRadius
                color: parent.color
            }
            Rectangle {
                visible: row.firstInCard && !row.lastInCard
                width: parent.width
                height: row.cardRadius
                y: parent.height - height
                color: parent.color
            }
            Rectangle {
                visible: !row.firstInCard
                x: row.isBuild ? 36 : 16
                width: parent.width - x
                height: 1
                color: Appearance.separator
            }
            FocusMark {
                focused: row.focusMarked
                inset: 1
                radius: parent.radius
            }
        }
    }

    Item {
        anchors.fill: parent
        Text {
            objectName: "sectionHeader"
            visible: row.isHeader
            x: row.cardInset + 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: row.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Appearance.secondary
        }

        Text {
            visible: !row.isHeader
            x: row.cardInset + (row.isBuild ? 36 : 16)
            width: parent.width - x - row.cardInset - 40
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Appearance.primary
            font.pixelSize: row.isBuild ? 14 : 16
            font.bold: true
        }

        Text {
            objectName: "chosenMark"
            visible: row.isBuild && row.chosen
            anchors.right: parent.right
            anchors.rightMargin: row.cardInset + 16
            anchors.verticalCenter: parent.verticalCenter
            text: "✓"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.bold: true
            color: Appearance.blue
        }

        // The disclosure mark: a chevron that turns down while the group is open, or the
        // link's chevron.
        Text {
            visible: row.isGroup || row.isLink
            anchors.right: parent.right
            anchors.rightMargin: row.cardInset + 16
            anchors.verticalCenter: parent.verticalCenter
            text: "›"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: row.isGroup
            color: row.isGroup ? Appearance.primary : Appearance.secondary
            rotation: row.isGroup && row.expanded ? 90 : 0
            Behavior on rotation {
                NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
            }
        }
    }
}
