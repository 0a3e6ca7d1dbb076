// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>

namespace orvalia {

// The app's settings file, kept under the application ID in the user's configuration folder
// ($XDG_CONFIG_HOME/org.orvalia.Helper.ini): the window's place and the notification switches.
QSettings* makeAppSettings(QObject* parent);

}  // namespace orvalia
