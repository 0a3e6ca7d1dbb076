// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

namespace orvalia {

// Installs the catalogue of the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) for the
// app's own texts and Qt's, where one exists; English stays otherwise. Call once the
// application object exists.
void installTranslations();

}  // namespace orvalia
