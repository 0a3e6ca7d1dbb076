// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "app/app_settings.h"

#include "generated/build_config.h"

namespace orvalia {

QSettings* makeAppSettings(QObject* parent) {
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QString::fromLatin1(build::kAppId), QString(), parent);
}

}  // namespace orvalia
