import QtQuick
import Orvalia

// The two people credited for the app, in order. The rows do nothing when tapped.
ListScreen {
    objectName: "creditsScreen"
    title: qsTr("Credits")
    rows: CreditsList.names

    rowDelegate: Text {
        property int rowIndex: -1
        property var rowData: ""

        objectName: "creditsName_" + rowIndex
        verticalAlignment: Text.AlignVCenter
        text: rowData
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Appearance.primary
        font.pixelSize: 16
        font.bold: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
