// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "catalog/plist_limits.h"

namespace orvalia {

// The limit scan of the XML form: follows the nesting of its elements and weighs it against
// kMaxPlistValues, building nothing. Its values are every '<' that does not begin an end tag,
// wherever it stands: however the parser reads comments, quotes, declarations or broken tags, it
// cannot build more values than that.
PlistGuard scanXmlLimits(std::string_view text, PlistWeight& counted);

}  // namespace orvalia
