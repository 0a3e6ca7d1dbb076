import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Orvalia

// The chosen build's details: a dark rounded card holding the scrolling changelog box and the
// centred "Install" button, with the helper's update alert.
Item {
    id: root

    property DetailsPanel details
    // The main screen dropped this panel and fades it out: its alert goes at once.
    property bool leaving: false
    // The screen's bounds: the window's size.
    property real screenWidth: 390
    property real screenHeight: 844

    readonly property int padding: 16

    implicitWidth: card.width + 2 * padding
    implicitHeight: card.height + 2 * padding

    Binding {
        target: root.details
        property: "deviceWidth"
        value: root.screenWidth
        when: root.details !== null
    }
    Binding {
        target: root.details
        property: "deviceHeight"
        value: root.screenHeight
        when: root.details !== null
    }

    Rectangle {
        id: card
        objectName: "detailsCard"
        x: root.padding
        y: root.padding
        width: content.width + 2 * root.padding
        height: content.height + 2 * root.padding
        radius: 25
        antialiasing: true
        color: Qt.rgba(0, 0, 0, 0.3)

        Column {
            id: content
            x: root.padding
            y: root.padding
            spacing: 8

            Rectangle {
                id: changelogBox
                objectName: "changelogBox"
                width: root.details?.changelogBoxWidth ?? 0
                height: root.details?.changelogBoxHeight ?? 0
                radius: 25
                antialiasing: true
                color: Qt.rgba(0, 0, 0, 0.3)
                clip: true

                Flickable {
                    id: changelogScroller
                    objectName: "changelogScroller"
                    anchors.fill: parent
                    contentWidth: width
                    contentHeight: Math.max(height, changelogColumn.height)
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AlwaysOn
                        visible: changelogScroller.contentHeight > changelogScroller.height
                    }

                    Column {
                        id: changelogColumn
                        width: root.details?.contentColumnWidth ?? 0
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8

                        Item {
                            width: 1
                            height: 20
                        }
                        Text {
                            objectName: "detailsTitle"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, changelogColumn.width)
                            text: root.details?.title ?? ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Appearance.primary
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "detailsChangelog"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, changelogColumn.width)
                            text: root.details?.changelog ?? ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Appearance.primary
                            font.pixelSize: 12
                            font.bold: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            objectName: "detailsSize"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, changelogColumn.width)
                            text: root.details?.sizeText ?? ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Appearance.primary
                            font.pixelSize: 12
                            font.bold: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                // The helper's update check runs when the box comes on screen.
                Component.onCompleted: root.details?.changelogBoxAppeared()
            }

            Item {
                width: 1
                height: 20
            }

            Item {
                width: changelogBox.width
                height: installButton.height

                Button {
                    id: installButton
                    objectName: "installButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Install")
                    padding: 16
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Install %1").arg(root.details?.title ?? "")
                    contentItem: Text {
                        text: installButton.text
                        textFormat: Text.PlainText
                        color: Appearance.primary
                        font.pixelSize: 17
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 25
                        antialiasing: true
                        color: installButton.down ? Qt.darker(Appearance.blue, 1.25) : Appearance.blue
                        FocusMark { shown: installButton.visualFocus; radius: 28 }
                    }
                    onClicked: root.details?.install()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }

            Item {
                width: 1
                height: 10
            }
        }
    }

    Dialog {
        id: updateAlert
        objectName: "updateAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(270, (parent?.width ?? 270) - 40)
        modal: true
        focus: true
        padding: 0
        topPadding: 0
        visible: (root.details?.showAlert ?? false) && !root.leaving
        closePolicy: Popup.CloseOnEscape

        background: Rectangle {
            radius: 14
            color: Appearance.cardBackground
        }

        // Closed without an answer (Escape): the same as "No".
        onClosed: {
            if (root.details?.showAlert)
                root.details.declineUpdate()
        }
        onOpened: yesButton.forceActiveFocus(Qt.TabFocusReason)

        contentItem: Column {
            spacing: 0
            Accessible.role: Accessible.AlertMessage
            Accessible.name: alertTitle.text

            Column {
                width: parent.width
                padding: 16
                spacing: 4

                Text {
                    id: alertTitle
                    objectName: "updateAlertTitle"
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Update Available")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.primary
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "updateAlertMessage"
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Update now in TrollStore ?")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.primary
                    font.pixelSize: 13
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Appearance.separator
            }

            Row {
                width: parent.width
                height: 44

                AbstractButton {
                    id: yesButton
                    objectName: "updateAlertYes"
                    width: parent.width / 2
                    height: parent.height
                    text: qsTr("Yes")
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Yes, install the helper update")
                    contentItem: Text {
                        text: yesButton.text
                        textFormat: Text.PlainText
                        color: Appearance.blue
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: yesButton.down ? Appearance.separator : "transparent"
                        FocusMark { shown: yesButton.visualFocus; inset: 2; radius: 8 }
                    }
                    onClicked: root.details?.acceptUpdate()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Appearance.separator
                }
                AbstractButton {
                    id: noButton
                    objectName: "updateAlertNo"
                    width: parent.width / 2 - 1
                    height: parent.height
                    text: qsTr("No")
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("No, keep this helper")
                    contentItem: Text {
                        text: noButton.text
                        textFormat: Text.PlainText
                        color: Appearance.red
                        font.pixelSize: 17
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        color: noButton.down ? Appearance.separator : "transparent"
                        FocusMark { shown: noButton.visualFocus; inset: 2; radius: 8 }
                    }
                    onClicked: root.details?.declineUpdate()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }
    }
}
