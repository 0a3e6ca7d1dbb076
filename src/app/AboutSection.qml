import QtQuick
import Orvalia

// The About section's destinations: the screens that its links push inside the sheet.
QtObject {
    id: about

    required property MainScreen screen

    property Component deviceScreen: Component {
        Device {
            screen: about.screen
        }
    }
    property Component creditsScreen: Component {
        Credits {}
    }

    // The screen behind a link of the section, by the link's key.
    function destination(key) {
        if (key === "device")
            return deviceScreen
        if (key === "credits")
            return creditsScreen
        return null
    }
}
