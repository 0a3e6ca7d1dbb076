// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

// Whether a text of the catalog shows as written: bytes that are no UTF-8 show as U+FFFD in the
// window and the notification, and the characters that the notification drops or changes (a
// control, a bidi control, a line end in a text of one line). One finding of each for a text,
// naming the first place; `name` names the text in the finding ("The key", "\"version\"").
// `lines`: a text of lines, which keeps its line ends.
void checkShownText(CatalogReport& report, const std::string& key, const std::string& name,
                    std::string_view text, bool lines);

// The texts of the details panel in a listed entry: "version", "changelog" and "downloadSize"
// missing or not a string (shown empty), not shown as written, or a changelog over the size every
// user should download with each load.
void checkTextKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry);

}  // namespace orvalia::checker
