// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

// The catalog's "mirrors", as a build with keys reads them (catalog/mirrors.h): a value that is
// no array, or an entry that is no https:// folder address, is passed over (an error), and so
// are the addresses past the most the app tries; an entry that names a folder again, or the
// catalog host's own (`hostFolders`: the build's, and the address checked), is asked once all
// the same (a warning).
void checkMirrorList(CatalogReport& report, const Catalog& catalog,
                     std::span<const std::string> hostFolders);

}  // namespace orvalia::checker
