// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Templates as T
import Orvalia

// The chosen build's details: a dark rounded card holding the scrolling changelog box and the
// centred "Install" button, with the helper's update alert.
Item {
    id: root

    property DetailsPanel details
    // The main screen dropped this panel and fades it out: its alert goes at once.
    property bool leaving: false
    // The helper's update alert is up: the panel's build announces another helper version and
    // the panel stays.
    readonly property bool alertShown: (details?.showAlert ?? false) && !leaving
    // The screen's bounds: the window's size.
    property real screenWidth: 390
    property real screenHeight: 844

    readonly property int padding: 16
    // The panel's sizes follow the screen's bounds.
    readonly property real changelogBoxWidth: screenWidth - 100
    readonly property real changelogBoxHeight: screenHeight / 4
    readonly property real contentColumnWidth: screenWidth - 130

    implicitWidth: card.width + 2 * padding
    implicitHeight: card.height + 2 * padding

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
                width: root.changelogBoxWidth
                height: root.changelogBoxHeight
                radius: 25
                antialiasing: true
                color: Qt.rgba(0, 0, 0, 0.3)

                // Outside the scroller's clip, around the box.
                FocusMark {
                    focused: changelogText.activeFocus
                    radius: changelogBox.radius + 3
                }

                Flickable {
                    id: changelogScroller
                    objectName: "changelogScroller"

                    function scrollTo(y) {
                        contentY = Math.max(0, Math.min(y, contentHeight - height))
                    }
                    // Keeps the line being read in view, with the lines around it where there
                    // are any.
                    function reveal(rect) {
                        const at = changelogText.mapToItem(changelogColumn, rect.x, rect.y)
                        const margin = rect.height
                        if (at.y - margin < contentY)
                            scrollTo(at.y - margin)
                        else if (at.y + rect.height + margin > contentY + height)
                            scrollTo(at.y + rect.height + margin - height)
                    }

                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: Math.max(height, changelogColumn.height)
                    boundsBehavior: Flickable.StopAtBounds
                    // The texts inside are what screen readers read.
                    Accessible.ignored: true
                    T.ScrollBar.vertical: ChangelogScrollBar {
                        visible: changelogScroller.contentHeight > changelogScroller.height
                        Accessible.ignored: true
                    }

                    Column {
                        id: changelogColumn
                        objectName: "contentColumn"
                        width: root.contentColumnWidth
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
                        // Read-only text with a caret: a screen reader reads the line the caret
                        // moves to, and the box scrolls along.
                        TextEdit {
                            id: changelogText
                            objectName: "detailsChangelog"

                            // The line a step of Page Up or Page Down passes over: the box's
                            // height less a line.
                            readonly property real pageStep: changelogScroller.height - cursorRectangle.height

                            function moveBy(dy) {
                                cursorPosition = positionAt(cursorRectangle.x, cursorRectangle.y
                                                            + cursorRectangle.height / 2 + dy)
                            }

                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(implicitWidth, changelogColumn.width)
                            text: root.details?.changelog ?? ""
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            readOnly: true
                            selectByKeyboard: true
                            cursorVisible: activeFocus
                            color: Appearance.primary
                            selectionColor: Appearance.blue
                            font.pixelSize: 12
                            font.bold: true
                            // A Tab stop only while there is more to read than the box shows, as
                            // browsers treat scrolling regions: otherwise the keys would have
                            // nothing to do there. Screen readers reach the text either way.
                            activeFocusOnTab: changelogScroller.contentHeight > changelogScroller.height
                            Accessible.role: Accessible.EditableText
                            Accessible.name: qsTr("Changelog of %1").arg(root.details?.title ?? "")
                            Accessible.readOnly: true
                            Accessible.multiLine: true
                            onCursorRectangleChanged: {
                                if (activeFocus)
                                    changelogScroller.reveal(cursorRectangle)
                            }
                            onTextChanged: cursorPosition = 0
                            Keys.onPressed: (event) => {
                                if (event.modifiers !== Qt.NoModifier)
                                    return
                                switch (event.key) {
                                case Qt.Key_PageUp:
                                    moveBy(-pageStep)
                                    break
                                case Qt.Key_PageDown:
                                    moveBy(pageStep)
                                    break
                                case Qt.Key_Home:
                                    cursorPosition = 0
                                    changelogScroller.scrollTo(0)
                                    break
                                case Qt.Key_End:
                                    cursorPosition = length
                                    changelogScroller.scrollTo(changelogScroller.contentHeight)
                                    break
                                default:
                                    return
                                }
                                event.accepted = true
                            }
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

                ActionButton {
                    id: installButton
                    objectName: "installButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Install")
                    padding: 16
                    radius: 25
                    focusRadius: 28
                    fill: Appearance.blue
                    pressedFill: Qt.darker(Appearance.blue, 1.25)
                    Accessible.name: qsTr("Install %1").arg(root.details?.title ?? "")
                    onClicked: root.details?.install()
                }

                // What the last press did, for screen readers alone: it is spoken once when it
                // appears, and takes no room on screen.
                Text {
                    objectName: "installNote"
                    anchors.top: installButton.bottom
                    width: 1
                    height: 1
                    clip: true
                    visible: text !== ""
                    text: root.details?.installNote ?? ""
                    textFormat: Text.PlainText
                    color: "transparent"
                    Accessible.role: Accessible.Notification
                    Accessible.name: text
                }
            }

            Item {
                width: 1
                height: 10
            }
        }
    }

    // The alert is made only once one is due, then kept while the panel lives. Named by its
    // file, so that the style of its controls loads with it, not with the panel.
    Loader {
        id: alertLoader

        // A latch that the alert's coming due sets: bound to the loader's own loading, it
        // would loop.
        readonly property bool due: root.alertShown
        property bool made: false

        active: made
        onDueChanged: {
            if (due)
                made = true
        }
        Component.onCompleted: {
            setSource("UpdateAlert.qml")
            made = due
        }

        Binding {
            target: alertLoader.item
            property: "details"
            value: root.details
        }
        Binding {
            target: alertLoader.item
            property: "shown"
            value: root.alertShown
        }
    }
}
