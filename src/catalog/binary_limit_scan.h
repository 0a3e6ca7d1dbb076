// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "catalog/plist_limits.h"

namespace orvalia {

// The limit scan of the binary form: walks its objects as libplist 2.2's binary reader would,
// counting each once per reference to it, building nothing.
PlistGuard scanBinaryLimits(std::span<const unsigned char> bytes, PlistWeight& counted);

}  // namespace orvalia
