// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace orvalia {

// The first bytes of a property list's binary form. libplist reads a body that starts with them
// as binary and any other as XML, and so does every reader here.
inline constexpr std::string_view kBinaryMagic = "bplist00";

inline bool isBinaryPlist(std::string_view body) {
    return body.starts_with(kBinaryMagic);
}

}  // namespace orvalia
