// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/ui/notification_switches.h"

#include <optional>
#include <string>

#include "app/app_settings.h"
#include "app/qt_text.h"
#include "platform/output.h"

namespace orvalia {

namespace {

// The switch's text in the file. What the file reads as another type (a list, for one) is no
// switch and reads as the empty text.
std::optional<std::string> storedText(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QString::fromLatin1(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        return toStdString(value.toString());
    }
    return std::string();
}

}  // namespace

NotificationSettings storedNotificationSettings(const QSettings& settings) {
    const auto newBuilds = storedText(settings, kNewBuildsSettingKey);
    const auto nightlyBuilds = storedText(settings, kNightlyBuildsSettingKey);
    return readNotificationSettings(newBuilds, nightlyBuilds);
}

NotificationSwitches::NotificationSwitches(QObject* parent)
    : QObject(parent),
      settings_(makeAppSettings(this)),
      current_(storedNotificationSettings(*settings_)) {}

void NotificationSwitches::setNewBuilds(bool on) {
    if (on == current_.newBuilds) {
        return;
    }
    current_.newBuilds = on;
    store(kNewBuildsSettingKey, on);
    emit newBuildsChanged();
}

void NotificationSwitches::setNightlyBuilds(bool on) {
    if (on == current_.nightlyBuilds) {
        return;
    }
    current_.nightlyBuilds = on;
    store(kNightlyBuildsSettingKey, on);
    emit nightlyBuildsChanged();
}

void NotificationSwitches::store(const char* key, bool on) {
    settings_->setValue(QString::fromLatin1(key), toQString(switchText(on)));
    // Written now, not when the app quits: a crash or a check that starts meanwhile still finds
    // the switch as the person left it.
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        printErrorLine("Cannot keep the notification settings in " +
                       toStdString(settings_->fileName()));
    }
}

}  // namespace orvalia
