// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Controls.Basic
import Orvalia

// The version picker: a modal sheet over the main screen, swiped down (or Escape) to close,
// holding a stack of screens under one bar: the list of builds, and the About screens it pushes.
Drawer {
    id: sheet

    required property MainScreen screen

    edge: Qt.BottomEdge
    width: parent ? parent.width : 390
    height: parent ? parent.height - 40 : 800
    modal: true
    focus: true
    // Only the picker button opens the sheet; dragging it down closes it.
    dragMargin: 0
    interactive: true
    closePolicy: Popup.NoAutoClose
    padding: 0

    // The sheet follows the state: presented while showmysheet holds.
    Connections {
        target: sheet.screen
        function onShowmysheetChanged() {
            if (sheet.screen.showmysheet)
                sheet.open()
            else
                sheet.close()
        }
    }

    // Made on its first presentation: it opens at once.
    Component.onCompleted: {
        // Screen readers announce the sheet once, as a dialog named by its bar's title: the name
        // goes on the item the popup shows itself in, the one they see.
        sheet.contentItem.parent.Accessible.name = Qt.binding(() => navigationBar.title)
        if (sheet.screen.showmysheet)
            sheet.open()
    }

    onAboutToShow: {
        stack.pop(null, StackView.Immediate)
        // The list appears: its groups are built from the current keys, the chosen build's open.
        sheet.screen.sheetAboutToShow()
        if (sheet.listView) {
            // On the chosen build, its group open, or on the first row.
            sheet.listView.currentIndex = sheet.screen.pickerList.initialRow()
            sheet.listView.positionViewAtBeginning()
            sheet.listView.positionViewAtIndex(sheet.listView.currentIndex, ListView.Contain)
        }
    }
    // The sheet has the focus from the start of its slide: keys pressed meanwhile may already
    // have opened an About screen, which keeps it.
    onOpened: {
        if (sheet.listView && !(stack.currentItem && stack.currentItem.activeFocus))
            sheet.listView.forceActiveFocus(Qt.PopupFocusReason)
    }
    // Swiped away: the selection stays as it was.
    onClosed: {
        if (sheet.screen.showmysheet)
            sheet.screen.dismissSheet()
    }
    onVisibleChanged: {
        if (!visible && sheet.screen.showmysheet)
            sheet.screen.dismissSheet()
    }

    background: Rectangle {
        color: Appearance.groupedBackground
        radius: 12
        Rectangle {
            width: parent.width
            height: parent.radius
            anchors.bottom: parent.bottom
            color: parent.color
        }
    }

    AboutSection {
        id: about
        screen: sheet.screen
    }

    // The title a pushed screen gives the bar.
    function titleOf(screen) {
        return screen ? screen.title : ""
    }

    function goBackOrClose() {
        if (stack.depth > 1)
            stack.pop()
        else
            sheet.screen.dismissSheet()
    }

    function activate(row) {
        const link = sheet.screen.pickerList.activate(row)
        const page = link !== "" ? about.destination(link) : null
        if (page)
            stack.push(page)
    }

    FocusScope {
        anchors.fill: parent
        focus: true
        Accessible.ignored: true
        Keys.onEscapePressed: sheet.goBackOrClose()

        NavigationBar {
            id: navigationBar
            objectName: "navigationBar"
            width: parent.width
            title: sheet.titleOf(stack.currentItem)
            canGoBack: stack.depth > 1
            showsRefresh: stack.depth === 1
            onBackRequested: sheet.goBackOrClose()
            onRefreshRequested: sheet.screen.refresh()
        }

        // A refresh that failed keeps the list as it was, and says why. The note's space follows
        // its text's height, not the other way round: wrapped text given the height it asked
        // for would lay itself out again and ask anew.
        Item {
            id: refreshProblemArea
            anchors.top: navigationBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: refreshProblemNote.visible ? refreshProblemNote.implicitHeight + 12 : 0

            LoadProblemText {
                id: refreshProblemNote
                objectName: "refreshProblemNote"
                x: 12
                y: 12
                width: parent.width - 24
                problem: sheet.screen.refreshProblem
                mirror: sheet.screen.problemMirror
                idleLimitSeconds: sheet.screen.idleLimitSeconds
                lead: qsTr("The refresh failed.")
                visible: sheet.screen.refreshProblem !== MainScreen.None && stack.depth === 1
            }
        }

        StackView {
            id: stack
            objectName: "sheetStack"
            anchors.top: refreshProblemArea.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            initialItem: listScreen
            focus: true
            Accessible.ignored: true

            onCurrentItemChanged: {
                if (currentItem)
                    currentItem.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
    }

    // StackView makes the list outside this file's context, which Qt 6.4 cannot bind to it
    // (ComponentBehavior: Bound); the ids here are reached all the same.
    // qmllint disable unqualified
    Component {
        id: listScreen

        // The list as screen readers read it: a tree of sections, groups and builds.
        PickerTree {
            id: tree
            objectName: "pickerTree"
            title: qsTr("VozevivIzoduv")

            model: sheet.screen.pickerList
            view: list
            currentRow: list.currentIndex
            name: qsTr("Builds")
            focus: true
            Accessible.role: Accessible.Tree
            Accessible.name: name
            onRowPressed: (row) => {
                list.currentIndex = row
                sheet.activate(row)
            }

            // Back from a pushed screen, the list appears again and regroups.
            StackView.onActivated: {
                if (sheet.opened)
                    sheet.screen.preparegrp()
            }

            ListView {
                id: list
                objectName: "pickerList"

                anchors.fill: parent
                model: sheet.screen.pickerList
                clip: true
                focus: true
                activeFocusOnTab: true
                keyNavigationEnabled: false
                highlightFollowsCurrentItem: false
                reuseItems: true
                boundsBehavior: Flickable.StopAtBounds
                bottomMargin: 24
                // The tree above answers for the list and its rows.
                Accessible.ignored: true
                ScrollBar.vertical: ScrollBar {
                    Accessible.ignored: true
                }

                delegate: PickerListRow {
                    focusMarked: ListView.isCurrentItem && list.activeFocus
                    onActivated: (row) => {
                        list.currentIndex = row
                        sheet.activate(row)
                    }
                }

                // Scrolled away from its current row, the list shows it again when the keyboard
                // comes back to it.
                onActiveFocusChanged: {
                    if (activeFocus && currentIndex >= 0)
                        positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Keys.onUpPressed: {
                    currentIndex = model.nextSelectable(currentIndex, -1)
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Keys.onDownPressed: {
                    currentIndex = model.nextSelectable(currentIndex, 1)
                    positionViewAtIndex(currentIndex, ListView.Contain)
                }
                Keys.onReturnPressed: sheet.activate(currentIndex)
                Keys.onEnterPressed: sheet.activate(currentIndex)
                Keys.onSpacePressed: sheet.activate(currentIndex)

                Component.onCompleted: sheet.listView = list
            }
        }
    }
    // qmllint enable unqualified

    property ListView listView
    readonly property alias stackView: stack
}
