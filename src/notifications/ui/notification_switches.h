// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSettings>

#include "notifications/notification_settings.h"

namespace orvalia {

// The notification switches as the app's settings file holds them (makeAppSettings).
NotificationSettings storedNotificationSettings(const QSettings& settings);

// The Notifications screen's two switches over the app's settings file: each change is written
// to the file at once, where `orvalia-helper --check` reads it.
class NotificationSwitches : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool newBuilds READ newBuilds WRITE setNewBuilds NOTIFY newBuildsChanged)
    Q_PROPERTY(
        bool nightlyBuilds READ nightlyBuilds WRITE setNightlyBuilds NOTIFY nightlyBuildsChanged)

public:
    explicit NotificationSwitches(QObject* parent = nullptr);

    bool newBuilds() const { return current_.newBuilds; }
    void setNewBuilds(bool on);
    bool nightlyBuilds() const { return current_.nightlyBuilds; }
    void setNightlyBuilds(bool on);

signals:
    void newBuildsChanged();
    void nightlyBuildsChanged();

private:
    void store(const char* key, bool on);

    QSettings* settings_;
    NotificationSettings current_;
};

}  // namespace orvalia
