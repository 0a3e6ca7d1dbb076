// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
pragma ComponentBehavior: Bound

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
                    // Keeps the line being read in view, with a line around it where there is
                    // one.
                    function reveal(line) {
                        const at = line.mapToItem(changelogColumn, 0, 0)
                        const margin = 16
                        if (at.y - margin < contentY)
                            scrollTo(at.y - margin)
                        else if (at.y + line.height + margin > contentY + height)
                            scrollTo(at.y + line.height + margin - height)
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
                        // The changelog a line at a time, as a list that screen readers read
                        // line by line: the keys move the focus from line to line (blank ones
                        // passed over), a page at a time, or to either end, and the box scrolls
                        // along. Drawn as one text would be.
                        FocusScope {
                            id: changelogText
                            objectName: "detailsChangelog"

                            readonly property string text: root.details?.changelog ?? ""
                            // A Tab stop only while there is more to read than the box shows, as
                            // browsers treat scrolling regions: otherwise the keys would have
                            // nothing to do there. Screen readers reach the lines either way.
                            readonly property bool tabStop: changelogScroller.contentHeight > changelogScroller.height
                            property int currentLine: 0

                            function readable(index) {
                                const lines = root.details?.changelogLines ?? []
                                return index >= 0 && index < lines.length && lines[index].trim() !== ""
                            }
                            // The nearest line to read from `index` on in direction `step`;
                            // `index` itself when there is none.
                            function nextLine(index, step) {
                                for (let at = index + step; at >= 0 && at < lineRepeater.count; at += step) {
                                    if (readable(at))
                                        return at
                                }
                                return index
                            }
                            function focusLine(index) {
                                const line = lineRepeater.itemAt(index)
                                if (!line)
                                    return
                                // The line takes the focus before it becomes the Tab stop that
                                // the last one stops being.
                                line.forceActiveFocus(Qt.OtherFocusReason)
                                currentLine = index
                                changelogScroller.reveal(line)
                            }
                            // The readable line about a box's height away.
                            function pageFrom(index, step) {
                                const from = lineRepeater.itemAt(index)
                                let at = index
                                while (from) {
                                    const next = nextLine(at, step)
                                    const item = lineRepeater.itemAt(next)
                                    if (next === at || Math.abs(item.y - from.y) > changelogScroller.height - item.height)
                                        return next === at || at === index ? next : at
                                    at = next
                                }
                                return at
                            }

                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(lineMeasure.implicitWidth, changelogColumn.width)
                            height: lineColumn.height
                            Accessible.role: Accessible.List
                            Accessible.name: qsTr("Changelog of %1").arg(root.details?.title ?? "")
                            onTextChanged: currentLine = nextLine(-1, 1)
                            Component.onCompleted: currentLine = nextLine(-1, 1)
                            Keys.onPressed: (event) => {
                                if (event.modifiers !== Qt.NoModifier)
                                    return
                                switch (event.key) {
                                case Qt.Key_Up:
                                    focusLine(nextLine(currentLine, -1))
                                    break
                                case Qt.Key_Down:
                                    focusLine(nextLine(currentLine, 1))
                                    break
                                case Qt.Key_PageUp:
                                    focusLine(pageFrom(currentLine, -1))
                                    break
                                case Qt.Key_PageDown:
                                    focusLine(pageFrom(currentLine, 1))
                                    break
                                case Qt.Key_Home:
                                    focusLine(nextLine(-1, 1))
                                    changelogScroller.scrollTo(0)
                                    break
                                case Qt.Key_End:
                                    focusLine(nextLine(lineRepeater.count, -1))
                                    changelogScroller.scrollTo(changelogScroller.contentHeight)
                                    break
                                default:
                                    return
                                }
                                event.accepted = true
                            }

                            // The widest line sets the block's width, as the one text did.
                            Text {
                                id: lineMeasure
                                visible: false
                                text: changelogText.text
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: true
                            }

                            Column {
                                id: lineColumn
                                width: parent.width

                                Repeater {
                                    id: lineRepeater
                                    model: root.details?.changelogLines ?? []

                                    Text {
                                        id: line

                                        required property int index
                                        required property string modelData
                                        readonly property bool blank: modelData.trim() === ""

                                        width: lineColumn.width
                                        text: modelData
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Appearance.primary
                                        font.pixelSize: 12
                                        font.bold: true
                                        focus: index === changelogText.currentLine
                                        activeFocusOnTab: changelogText.tabStop && index === changelogText.currentLine
                                        Accessible.role: Accessible.ListItem
                                        Accessible.name: modelData
                                        Accessible.ignored: blank
                                        Accessible.focusable: !blank

                                        // The line being read.
                                        Rectangle {
                                            anchors.fill: parent
                                            anchors.margins: -2
                                            radius: 4
                                            color: "transparent"
                                            border.width: 1
                                            border.color: Appearance.focusMark
                                            visible: line.activeFocus && FocusVisibility.keyboardUsed
                                        }
                                    }
                                }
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
