// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Orvalia

// The helper's update alert over the whole window while the panel's build announces another
// helper version: "Yes" hands the helper build to the installer, "No" or Escape keeps this one.
Dialog {
    id: alert

    property DetailsPanel details
    // Whether the alert is up (VersionDetailsView.alertShown).
    property bool shown: false
    // The control that had the keyboard before the alert: it has it again after.
    property Item returnFocusTo: null

    objectName: "updateAlert"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(270, (parent?.width ?? 270) - 40)
    modal: true
    focus: true
    padding: 0
    topPadding: 0
    // It comes up once the window is active, so that a screen reader announces it with the
    // window's focus, not over another window.
    visible: alert.shown && (parent?.Window.active ?? false)
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 14
        color: Appearance.cardBackground
    }

    // Screen readers read the alert as one (alertContent): its title as its name, its question
    // beneath, and then the focused button. The item the popup shows itself in would be an
    // unnamed dialog around it: they pass over that one. (Its control sets that item up as the
    // popup shows: this comes after.)
    function presentAsAlert() {
        alert.contentItem.parent.Accessible.ignored = true
    }

    function inAlert(item) {
        for (let at = item; at; at = at.parent) {
            if (at === alert.contentItem)
                return true
        }
        return false
    }

    onAboutToShow: {
        const focused = alert.parent?.Window.activeFocusItem ?? null
        // A control the keyboard was on; not the window's own item, which holds the focus while
        // no control has it.
        alert.returnFocusTo = focused && focused.activeFocusOnTab && !alert.inAlert(focused)
                              ? focused : null
        alert.presentAsAlert()
    }
    // Closed without an answer (Escape): the same as "No".
    onClosed: {
        if (alert.details?.showAlert)
            alert.details.declineUpdate()
        // Back where the keyboard was; at the start, where Tab would have begun.
        const back = alert.returnFocusTo
                     ?? alert.parent?.Window.contentItem?.nextItemInFocusChain(true) ?? null
        if (back)
            back.forceActiveFocus(Qt.PopupFocusReason)
    }
    onOpened: {
        alert.presentAsAlert()
        yesButton.forceActiveFocus(Qt.TabFocusReason)
    }

    // An unnamed pane that screen readers pass over: the alert sits inside it, not directly in
    // the window, where Orca would count it as a dialog apart from the window ("1 unfocused
    // dialog") as it announces the window.
    Item {
        width: parent.width
        implicitHeight: alertContent.implicitHeight
        height: implicitHeight
        Accessible.role: Accessible.Pane

        Column {
            id: alertContent
            width: parent.width
            spacing: 0
            Accessible.role: Accessible.AlertMessage
            Accessible.name: alertTitle.text
            Accessible.description: alertMessage.text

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
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: alertMessage
                    objectName: "updateAlertMessage"
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Update now in TrollStore ?")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Appearance.primary
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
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

                ActionButton {
                    id: yesButton
                    objectName: "updateAlertYes"
                    width: parent.width / 2
                    height: parent.height
                    text: qsTr("Yes")
                    textColor: Appearance.blue
                    textWeight: Font.DemiBold
                    pressedFill: Appearance.separator
                    focusInset: 2
                    focusRadius: 8
                    Accessible.name: qsTr("Yes, install the helper update")
                    onClicked: alert.details?.acceptUpdate()
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Appearance.separator
                }
                ActionButton {
                    id: noButton
                    objectName: "updateAlertNo"
                    width: parent.width / 2 - 1
                    height: parent.height
                    text: qsTr("No")
                    textColor: Appearance.red
                    pressedFill: Appearance.separator
                    focusInset: 2
                    focusRadius: 8
                    Accessible.name: qsTr("No, keep this helper")
                    onClicked: alert.details?.declineUpdate()
                }
            }
        }
    }
}
