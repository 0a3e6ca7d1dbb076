import QtQuick
import QtQuick.Controls.Basic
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

    AbstractButton {
        id: backButton
        objectName: "backButton"
        visible: bar.canGoBack
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: titleText.verticalCenter
        height: 40
        padding: 8
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Back")
        contentItem: Text {
            text: qsTr("‹ Back")
            textFormat: Text.PlainText
            color: Appearance.primary
            font.pixelSize: 17
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {
            FocusMark { shown: backButton.visualFocus; inset: 0; radius: 8 }
        }
        onClicked: bar.backRequested()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    Text {
        id: titleText
        objectName: "sheetTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        width: Math.min(implicitWidth, parent.width - 2 * 110)
        elide: Text.ElideRight
        text: bar.title
        textFormat: Text.PlainText
        color: Appearance.primary
        font.pixelSize: 17
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    AbstractButton {
        id: refreshButton
        objectName: "refreshButton"
        visible: bar.showsRefresh
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: titleText.verticalCenter
        width: 40
        height: 40
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Refresh")
        contentItem: Item {
            RefreshIcon {
                anchors.centerIn: parent
                color: Appearance.primary
            }
        }
        background: Rectangle {
            radius: 8
            color: refreshButton.down ? Appearance.separator : "transparent"
            FocusMark { shown: refreshButton.visualFocus; inset: 0; radius: 8 }
        }
        onClicked: bar.refreshRequested()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }
}
