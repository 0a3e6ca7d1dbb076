// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// The main screen: the animated background under everything, and a centred column that shows
// the loading message, or the title, the picker button and the chosen build's details.
Item {
    id: root

    required property MainScreen screen

    readonly property int fadeDuration: 200

    AnimatedGradientView {
        id: background
        objectName: "background"
        anchors.fill: parent
        blobColors: [Appearance.red, Appearance.pink]
        highlightColors: [Appearance.purple, Appearance.orange]
        speed: 0.3
        blur: 0.75
        // The drift moves on 20 times a second; a frame is drawn only when that shows.
        frameRate: 20
        backgroundColor: Appearance.quaternaryFill
    }

    Text {
        id: loadingMessage
        objectName: "loadingMessage"
        anchors.centerIn: parent
        text: qsTr("Loading Data from Server")
        textFormat: Text.PlainText
        color: Appearance.primary
        font.pixelSize: 17
        opacity: root.screen.loading ? 1 : 0
        visible: opacity > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Behavior on opacity {
            NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
        }
        // The message is made once, when the screen first comes up, and starts the first load.
        Component.onCompleted: root.screen.loadData()
    }

    // A first load failed and nothing is cached: why, and a new attempt.
    Column {
        id: loadProblemArea
        objectName: "loadProblemArea"
        anchors.top: loadingMessage.bottom
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width - 32, 360)
        spacing: 16
        opacity: root.screen.loading && root.screen.loadProblem !== MainScreen.None ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
        }

        LoadProblemText {
            objectName: "loadProblemReason"
            width: parent.width
            problem: root.screen.loadProblem
            mirror: root.screen.problemMirror
            idleLimitSeconds: root.screen.idleLimitSeconds
        }

        ActionButton {
            id: tryAgainButton
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Try again")
            padding: 12
            leftPadding: 24
            rightPadding: 24
            radius: 22
            fill: Qt.rgba(0, 0, 0, 0.3)
            pressedFill: Qt.rgba(0, 0, 0, 0.45)
            // While the new attempt runs, pressing again would only repeat it.
            enabled: !root.screen.retrying
            opacity: enabled ? 1 : 0.5
            Accessible.name: text
            onClicked: root.screen.tryAgain()
        }
    }

    // The control the keyboard moves to scrolls into view, its focus ring included.
    function revealFocused() {
        const item = root.Window.activeFocusItem
        if (!item || !scroller.visible)
            return
        let at = item
        while (at && at !== column)
            at = at.parent
        if (!at)
            return
        const place = item.mapToItem(scroller.contentItem, 0, 0, item.width, item.height)
        const margin = 16
        let y = scroller.contentY
        if (place.y + place.height + margin > y + scroller.height)
            y = place.y + place.height + margin - scroller.height
        if (place.y - margin < y)
            y = place.y - margin
        scroller.contentY = Math.max(0, Math.min(y, scroller.contentHeight - scroller.height))
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            root.revealFocused()
        }
    }

    // "Try again" goes once the catalog is in: if it held the focus (it loses the active focus
    // while its load runs, and keeps the claim to it), the picker button takes it over, so the
    // keyboard carries on from there.
    function handFocusOn(from) {
        if (from.focus || from.activeFocus)
            pickerButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    Connections {
        target: root.screen
        function onShowingCachedCatalogChanged() {
            if (!root.screen.showingCachedCatalog)
                root.handFocusOn(cachedTryAgainButton)
        }
        function onLoadingChanged() {
            if (!root.screen.loading)
                root.handFocusOn(tryAgainButton)
        }
    }

    Flickable {
        id: scroller
        objectName: "mainScroller"
        anchors.fill: parent
        visible: !root.screen.loading
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            objectName: "mainColumn"
            width: scroller.width - 32
            x: 16
            y: Math.max(16, (scroller.height - implicitHeight) / 2)
            spacing: 8

            move: Transition {
                NumberAnimation { properties: "y"; duration: root.fadeDuration; easing.type: Easing.InOutQuad }
            }

            Text {
                objectName: "title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("OrviHelper")
                textFormat: Text.PlainText
                color: Appearance.primary
                font.pixelSize: 30
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // The shown catalog is the last good one: from when, and why no fresh one.
            Rectangle {
                id: cachedCatalogNote
                objectName: "cachedCatalogNote"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(column.width, 360)
                height: noteColumn.implicitHeight + 24
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.2)
                opacity: root.screen.showingCachedCatalog ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }

                Column {
                    id: noteColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10

                    LoadProblemText {
                        objectName: "cachedCatalogText"
                        width: parent.width
                        problem: root.screen.loadProblem
                        mirror: root.screen.problemMirror
                        idleLimitSeconds: root.screen.idleLimitSeconds
                        lead: qsTr("This is the catalog from %1.").arg(
                                  root.screen.showingCachedCatalog
                                  ? root.screen.catalogFrom.toLocaleString(Qt.locale(), Locale.ShortFormat)
                                  : "")
                    }

                    ActionButton {
                        id: cachedTryAgainButton
                        objectName: "cachedTryAgainButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Try again")
                        textSize: 15
                        padding: 8
                        leftPadding: 20
                        rightPadding: 20
                        radius: 18
                        fill: Qt.rgba(0, 0, 0, 0.3)
                        pressedFill: Qt.rgba(0, 0, 0, 0.45)
                        enabled: !root.screen.retrying
                        opacity: enabled ? 1 : 0.5
                        Accessible.name: text
                        onClicked: root.screen.tryAgain()
                    }
                }
            }

            // The shown catalog's signature has expired: a server may be holding back newer
            // builds by serving an old catalog.
            Rectangle {
                objectName: "expiredCatalogNote"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(column.width, 360)
                height: expiredCatalogText.implicitHeight + 24
                radius: 14
                color: Qt.rgba(0, 0, 0, 0.2)
                opacity: root.screen.showingExpiredCatalog ? 1 : 0
                visible: opacity > 0
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }

                Text {
                    id: expiredCatalogText
                    objectName: "expiredCatalogText"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: qsTr("This catalog expired on %1. Newer builds may exist.").arg(
                              root.screen.showingExpiredCatalog
                              ? root.screen.catalogExpiredOn.toLocaleString(Qt.locale(), Locale.ShortFormat)
                              : "")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Appearance.primary
                    font.pixelSize: 15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // The shown catalog came from a mirror, not from the build's own host.
            Text {
                objectName: "catalogMirrorNote"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(column.width, 360)
                text: qsTr("From a mirror: %1").arg(root.screen.catalogMirror)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                horizontalAlignment: Text.AlignHCenter
                color: Appearance.primary
                font.pixelSize: 13
                opacity: root.screen.catalogMirror !== "" ? 0.8 : 0
                visible: opacity > 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }
            }

            Item {
                width: 1
                height: 20
            }

            Text {
                objectName: "noVersionsMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("No versions available")
                textFormat: Text.PlainText
                color: Appearance.primary
                font.pixelSize: 17
                opacity: root.screen.empty ? 1 : 0
                visible: opacity > 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }
            }

            ActionButton {
                id: pickerButton
                objectName: "pickerButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, column.width)
                text: root.screen.selectedVersion
                padding: 16
                radius: 25
                focusRadius: 28
                fill: Qt.rgba(0, 0, 0, 0.3)
                pressedFill: Qt.rgba(0, 0, 0, 0.45)
                opacity: root.screen.ready ? 1 : 0
                visible: opacity > 0
                Accessible.name: qsTr("Choose a build, %1 chosen").arg(text)
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }
                onClicked: root.screen.presentSheet()
            }

            Loader {
                id: detailsLoader
                objectName: "detailsLoader"

                // The panel on screen; a panel the screen dropped stays until it has faded out.
                property DetailsPanel panel: null

                anchors.horizontalCenter: parent.horizontalCenter
                active: panel !== null
                visible: active
                opacity: root.screen.details !== null ? 1 : 0
                Behavior on opacity {
                    NumberAnimation { duration: root.fadeDuration; easing.type: Easing.InOutQuad }
                }
                onOpacityChanged: {
                    if (opacity === 0) {
                        const faded = panel
                        panel = null
                        root.screen.detailsFaded(faded)
                    }
                }
                // The Loader makes its item outside this file's context, which Qt 6.4 cannot
                // bind to it (ComponentBehavior: Bound); the ids here are reached all the same.
                // qmllint disable unqualified
                sourceComponent: VersionDetailsView {
                    details: detailsLoader.panel
                    leaving: root.screen.details !== detailsLoader.panel
                    screenWidth: root.width
                    screenHeight: root.height
                }
                // qmllint enable unqualified

                Connections {
                    target: root.screen
                    function onDetailsChanged() {
                        const shown = root.screen.details
                        if (shown === null || shown === detailsLoader.panel)
                            return
                        // A new panel starts afresh, even while the last one still fades.
                        detailsLoader.panel = null
                        detailsLoader.panel = shown
                    }
                }
            }
        }
    }

    // The sheet is made when it is first presented, not with the window, and kept from then on:
    // later openings find it as it was.
    Loader {
        id: sheetLoader
        objectName: "sheetLoader"

        // A latch that the first presentation sets: bound to the loader's own loading, it
        // would loop.
        readonly property bool wanted: root.screen.showmysheet
        property bool made: false

        active: made
        onWantedChanged: {
            if (wanted)
                made = true
        }
        // Named by its file, so that the style of its controls loads with it, not with the
        // window; nothing is made before the loader turns active.
        Component.onCompleted: {
            setSource("VersionPickerSheet.qml",
                      { objectName: "versionPickerSheet", screen: root.screen })
            made = wanted
        }
    }
}
