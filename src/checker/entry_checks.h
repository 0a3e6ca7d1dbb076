// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <plist/plist.h>

#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

struct CheckOptions {
    bool allBuilds = false;  // details of every listed build, not only the selected one
    // The folders of the catalog's own host: the build's, and the address checked, if any; a
    // mirror must be another.
    std::vector<std::string> hostFolders = {};
};

// Checks a catalog that loaded, whose "order" is in `report.order`, as the app uses it: the
// version picker's grouping and membership, each listed entry's texts, its update check and its
// installer requests, and the keys that "order" leaves out. Adds the sheet's sections, the
// details of the builds asked for and the findings to `report`, in time linear in the catalog.
void checkEntries(CatalogReport& report, const Catalog& catalog, const CheckOptions& options);

// A value's type as a finding names it: "a boolean", "an array", ...
std::string typeName(plist_type type);

}  // namespace orvalia::checker
