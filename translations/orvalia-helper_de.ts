<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BuildNotification</name>
    <message>
        <source>Download Size: </source>
        <translation>Downloadgröße: </translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>%1 is available</source>
        <comment>%1 is the build&apos;s name: Orvalia 7.13.1</comment>
        <translation>%1 ist verfügbar</translation>
    </message>
    <message>
        <source>Important update: %1</source>
        <comment>%1 is the build&apos;s name: Orvalia 7.13.2</comment>
        <translation>Wichtiges Update: %1</translation>
    </message>
    <message>
        <source>The catalog is out of date</source>
        <translation>Der Katalog ist veraltet</translation>
    </message>
    <message>
        <source>It expired on %1. Newer builds may exist.</source>
        <comment>%1 is the date and time the catalog&apos;s signature expired</comment>
        <translation>Er ist am %1 abgelaufen. Es gibt womöglich neuere Builds.</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Loading Data from Server</source>
        <translation>Daten werden vom Server geladen</translation>
    </message>
    <message>
        <source>OrviHelper</source>
        <translation>OrviHelper</translation>
    </message>
    <message>
        <source>No versions available</source>
        <translation>Keine Versionen verfügbar</translation>
    </message>
    <message>
        <source>Choose a build, %1 chosen</source>
        <translation>Build wählen, %1 gewählt</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>This is the catalog from %1.</source>
        <translation>Das ist der Katalog vom %1.</translation>
    </message>
    <message>
        <source>This catalog expired on %1. Newer builds may exist.</source>
        <translation>Dieser Katalog ist am %1 abgelaufen. Es gibt womöglich neuere Builds.</translation>
    </message>
    <message>
        <source>From a mirror: %1</source>
        <translation>Von einem Spiegelserver: %1</translation>
    </message>
</context>
<context>
    <name>Credits</name>
    <message>
        <source>Credits</source>
        <translation>Mitwirkende</translation>
    </message>
</context>
<context>
    <name>DetailsPanel</name>
    <message>
        <source>Changelog</source>
        <translation>Änderungen</translation>
    </message>
    <message>
        <source>Download Size: </source>
        <translation>Downloadgröße: </translation>
    </message>
    <message>
        <source>%1 went to the installer.</source>
        <translation>%1 wurde an den Installer übergeben.</translation>
    </message>
    <message>
        <source>No installer is set up to take %1.</source>
        <translation>Kein Installer ist eingerichtet, der %1 annimmt.</translation>
    </message>
    <message>
        <source>%1 has no link the installer can take.</source>
        <translation>%1 hat keinen Link, den der Installer annehmen kann.</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>DeviceFacts</name>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>iOS</source>
        <translation>iOS</translation>
    </message>
    <message>
        <source>Arch</source>
        <translation>Arch.</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>Kernel</translation>
    </message>
</context>
<context>
    <name>LoadProblemText</name>
    <message>
        <source>There is no connection to the catalog server.</source>
        <translation>Es besteht keine Verbindung zum Katalogserver.</translation>
    </message>
    <message>
        <source>The catalog server&apos;s certificate was refused.</source>
        <translation>Das Zertifikat des Katalogservers wurde abgelehnt.</translation>
    </message>
    <message>
        <source>The catalog server sent no answer for %1 seconds.</source>
        <translation>Der Katalogserver hat %1 Sekunden lang nicht geantwortet.</translation>
    </message>
    <message>
        <source>The server sent something that is not a catalog.</source>
        <translation>Der Server hat etwas gesendet, das kein Katalog ist.</translation>
    </message>
    <message>
        <source>The server sent more than a catalog can be.</source>
        <translation>Der Server hat mehr gesendet, als ein Katalog groß sein kann.</translation>
    </message>
    <message>
        <source>The catalog could not be downloaded.</source>
        <translation>Der Katalog konnte nicht heruntergeladen werden.</translation>
    </message>
    <message>
        <source>Last tried from a mirror: %1</source>
        <translation>Zuletzt versucht bei einem Spiegelserver: %1</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Orvalia Helper</source>
        <translation>Orvalia Helper</translation>
    </message>
</context>
<context>
    <name>NavigationBar</name>
    <message>
        <source>‹ Back</source>
        <translation>‹ Zurück</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Neu laden</translation>
    </message>
</context>
<context>
    <name>NotificationsScreen</name>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>New builds</source>
        <translation>Neue Builds</translation>
    </message>
    <message>
        <source>The app checks once a day in the background and shows one notification for each new build.</source>
        <translation>Die App prüft einmal am Tag im Hintergrund und zeigt für jeden neuen Build eine Benachrichtigung.</translation>
    </message>
    <message>
        <source>Nightly builds</source>
        <translation>Nightly-Builds</translation>
    </message>
    <message>
        <source>While “New builds” is on, announces new nightly builds too.</source>
        <translation>Solange „Neue Builds“ an ist, werden auch neue Nightly-Builds gemeldet.</translation>
    </message>
</context>
<context>
    <name>PickerListModel</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>Chosen build, %1</source>
        <translation>Gewählter Build, %1</translation>
    </message>
</context>
<context>
    <name>PickerRows</name>
    <message>
        <source>Releases</source>
        <translation>Veröffentlichungen</translation>
    </message>
    <message>
        <source>Nightly Builds</source>
        <translation>Nightly-Builds</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Credits</source>
        <translation>Mitwirkende</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
</context>
<context>
    <name>UpdateAlert</name>
    <message>
        <source>Update Available</source>
        <translation>Update verfügbar</translation>
    </message>
    <message>
        <source>Update now in TrollStore ?</source>
        <translation>Jetzt in TrollStore aktualisieren?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>Yes, install the helper update</source>
        <translation>Ja, das Helfer-Update installieren</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>No, keep this helper</source>
        <translation>Nein, diesen Helfer behalten</translation>
    </message>
</context>
<context>
    <name>VersionDetailsView</name>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Install %1</source>
        <translation>%1 installieren</translation>
    </message>
    <message>
        <source>Changelog of %1</source>
        <translation>Änderungen in %1</translation>
    </message>
</context>
<context>
    <name>VersionPickerSheet</name>
    <message>
        <source>VozevivIzoduv</source>
        <translation>VozevivIzoduv</translation>
    </message>
    <message>
        <source>Builds</source>
        <translation>Builds</translation>
    </message>
    <message>
        <source>The refresh failed.</source>
        <translation>Das Neuladen ist fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Browse the published Orvalia builds and hand one to the installer.</source>
        <translation>Zeigt die veröffentlichten Orvalia-Builds und übergibt einen davon an den Installer.</translation>
    </message>
    <message>
        <source>Show this help and quit.</source>
        <translation>Diese Hilfe anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Show the version and quit.</source>
        <translation>Die Version anzeigen und beenden.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument „%1“.</translation>
    </message>
    <message>
        <source>Try &apos;orvalia-helper --help&apos;.</source>
        <translation>Mehr dazu unter „orvalia-helper --help“.</translation>
    </message>
    <message>
        <source>There is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set).</source>
        <translation>Es gibt keinen Bildschirm, auf dem sich das Fenster öffnen ließe (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt).</translation>
    </message>
    <message>
        <source>Check once for new builds without opening the window, notify of any, and quit.</source>
        <translation>Einmal nach neuen Builds sehen, ohne das Fenster zu öffnen, über neue benachrichtigen und beenden.</translation>
    </message>
</context>
</TS>
