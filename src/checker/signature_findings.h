// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/accepted_timestamp.h"
#include "catalog/signature_check.h"
#include "checker/report.h"

namespace orvalia::checker {

// Checks the catalog's bytes against its signature (absent: none was found at `signatureSource`)
// and the trusted keys, as the app does, and adds what the app would refuse as findings: a
// missing, malformed, foreign or non-matching signature, or no timestamp. Of a signature it
// accepts: a timestamp in the future, an expiry that has passed or comes within a day (`now`, in
// seconds since 1970), or none. A refused signature also sets the line the app prints.
// `missingReason` says why no signature came, when a download failed.
void checkReportSignature(CatalogReport& report, std::span<const char> catalog,
                          std::optional<std::string_view> signatureText,
                          const std::string& signatureSource, std::span<const PublicKey> keys,
                          std::uint64_t now, std::string_view missingReason = {});

}  // namespace orvalia::checker
