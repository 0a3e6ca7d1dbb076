// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/plist_limits.h"

#include <string_view>

#include "catalog/binary_limit_scan.h"
#include "catalog/plist_form.h"
#include "catalog/xml_limit_scan.h"

namespace orvalia {

// Chooses the scan by the leading bytes, as libplist chooses its reader: a body that starts with
// the binary magic is walked as binary, and any other body is scanned as XML.
PlistGuard checkPlistLimits(std::span<const char> bytes, PlistWeight* weight) {
    PlistWeight counted;
    const std::string_view text(bytes.data(), bytes.size());
    PlistGuard verdict = PlistGuard::Parsable;
    if (isBinaryPlist(text)) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        verdict = scanBinaryLimits(std::span(data, bytes.size()), counted);
    } else {
        verdict = scanXmlLimits(text, counted);
    }
    // The counts are copied out whatever the verdict, so after an early stop the caller sees what
    // was counted up to the limit.
    if (weight != nullptr) {
        *weight = counted;
    }
    return verdict;
}

}  // namespace orvalia
