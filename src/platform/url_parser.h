// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalia {

// Whether the text is an address the app fetches: "https://" first, the scheme in any case.
bool isHttpsAddress(std::string_view text);

// libcurl's URL parser, for any scheme. It is lenient: it lets through quotes, backticks,
// brackets and bad percent escapes that a strict parser refuses.
bool urlParserAccepts(std::string_view text);

// The scheme and host of an absolute URL.
struct UrlParts {
    std::string scheme;
    std::string host;
};
// Absent when the parser refuses the text or it has no scheme or no host.
std::optional<UrlParts> absoluteUrlParts(std::string_view text);

}  // namespace orvalia
