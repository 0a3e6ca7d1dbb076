// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "checker/entry_checks.h"
#include "checker/report.h"
#include "platform/http_client.h"

namespace orvalia::checker {

// Checks a catalog body the way the app reads it: the parse and shape checks, then, for a
// catalog the app shows, the checks on its entries (entry_checks.h). Runs in time linear in the
// size of the catalog.
CatalogReport checkCatalog(std::span<const char> body, const CheckOptions& options = {});

// Checks what a download produced: a body is checked as above; no body is Unreadable, with the
// line the app prints for a failed download.
CatalogReport checkDownload(const HttpResult& result, const CheckOptions& options = {});

}  // namespace orvalia::checker
