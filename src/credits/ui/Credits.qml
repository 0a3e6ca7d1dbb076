// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
pragma ComponentBehavior: Bound

import QtQuick
import Orvalia

// The two people credited for the app, in order. The rows do nothing when tapped.
ListScreen {
    id: credits

    objectName: "creditsScreen"
    title: qsTr("Credits")
    model: CreditsList.names

    delegate: Text {
        id: name

        required property int index
        required property string modelData

        objectName: "creditsName_" + index
        width: parent ? parent.width : 0
        height: credits.rowHeight
        verticalAlignment: Text.AlignVCenter
        text: modelData
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Appearance.primary
        font.pixelSize: 16
        font.bold: true
        focus: name.index === credits.currentIndex
        activeFocusOnTab: name.index === credits.currentIndex
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.focusable: true
    }
}
