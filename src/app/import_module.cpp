// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <QtQml/qqmlextensionplugin.h>

// The views are a static QML module linked into the program.
Q_IMPORT_QML_PLUGIN(OrvaliaPlugin)
