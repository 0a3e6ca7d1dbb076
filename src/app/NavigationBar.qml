// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The sheet's bar: a grab handle to swipe the sheet down, the back control while a screen is
// pushed, the current screen's inline title, and the refresh button on the list.
Item {
    id: bar

    property string title
    property bool canGoBack: false
    property bool showsRefresh: false

    signal backRequested()
    signal refreshRequested()

    implicitHeight: 56

    Rectangle {
        objectName: "grabHandle"
        width: 36
        height: 5
        radius: 2.5
        anchors.horizontalCenter: parent.horizontalCenter
        y: 5
        color: Appearance.separator
    }

    ActionButton {
        id: backButton
        objectName: "backButton"
        visible: bar.canGoBack
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: titleText.verticalCenter
        height: 40
        padding: 8
        text: qsTr("‹ Back")
        radius: 8
        focusInset: 0
        focusRadius: 8
        Accessible.name: qsTr("Back")
        onClicked: bar.backRequested()
    }

    Text {
        id: titleText
        objectName: "sheetTitle"
        // The room left of the title and right of it, clear of the bar's buttons.
        readonly property real leftRoom: backButton.visible ? backButton.x + backButton.width + 8 : 16
        readonly property real rightRoom: refreshButton.visible ? bar.width - refreshButton.x + 8 : 16

        // Centred where it fits; a longer title moves off the centre as far as the buttons let
        // it, and only a title longer than the room between them is cut short.
        width: Math.min(implicitWidth, Math.max(0, bar.width - leftRoom - rightRoom))
        x: Math.max(leftRoom, Math.min((bar.width - width) / 2, bar.width - rightRoom - width))
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        elide: Text.ElideRight
        text: bar.title
        textFormat: Text.PlainText
        color: Appearance.primary
        font.pixelSize: 17
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    ActionButton {
        id: refreshButton
        objectName: "refreshButton"
        visible: bar.showsRefresh
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: titleText.verticalCenter
        width: 40
        height: 40
        radius: 8
        focusInset: 0
        focusRadius: 8
        pressedFill: Appearance.separator
        Accessible.name: qsTr("Refresh")
        contentItem: Item {
            RefreshIcon {
                anchors.centerIn: parent
                color: Appearance.primary
            }
        }
        onClicked: bar.refreshRequested()
    }
}
