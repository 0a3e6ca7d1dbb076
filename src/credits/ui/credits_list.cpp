// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "credits/ui/credits_list.h"

#include "generated/credits_config.h"

namespace orvalia {

QStringList CreditsList::names() {
    QStringList names;
    for (const char* name : build::kCreditsNames) {
        names.append(QString::fromUtf8(name));
    }
    return names;
}

}  // namespace orvalia
