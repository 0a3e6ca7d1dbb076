// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
import QtQuick
import Orvalia

// Why no fresh catalog could be had, in one plain sentence, after an optional lead sentence.
Text {
    id: problemText

    property int problem: MainScreen.None
    property string lead: ""
    // The mirror tried last, when the last place tried was one (MainScreen.problemMirror).
    property string mirror: ""
    // How long a load waits for an answer (MainScreen.idleLimitSeconds).
    required property int idleLimitSeconds

    function reason(problem) {
        switch (problem) {
        case MainScreen.NoConnection:
            return qsTr("There is no connection to the catalog server.")
        case MainScreen.CertificateRefused:
            return qsTr("The catalog server's certificate was refused.")
        case MainScreen.TimedOut:
            return qsTr("The catalog server sent no answer for %1 seconds.").arg(
                        problemText.idleLimitSeconds)
        case MainScreen.NotACatalog:
            return qsTr("The server sent something that is not a catalog.")
        case MainScreen.TooLarge:
            return qsTr("The server sent more than a catalog can be.")
        default:
            return qsTr("The catalog could not be downloaded.")
        }
    }

    readonly property string said: mirror === ""
                                   ? reason(problem)
                                   : reason(problem) + " " + qsTr("Last tried from a mirror: %1").arg(mirror)

    text: lead === "" ? said : lead + " " + said
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
    color: Appearance.primary
    font.pixelSize: 15
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
