// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/url_parser.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace orvalia {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The parsed URL, or null when the parser refuses the text.
UrlHandle parse(std::string_view text) {
    UrlHandle url(curl_url(), curl_url_cleanup);
    const std::string terminated(text);
    if (url && curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(),
                            CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        url.reset();
    }
    return url;
}

}  // namespace

bool urlParserAccepts(std::string_view text) {
    return parse(text) != nullptr;
}

std::optional<UrlParts> absoluteUrlParts(std::string_view text) {
    const UrlHandle url = parse(text);
    if (!url) {
        return std::nullopt;
    }
    UrlParts parts;
    for (auto [part, target] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        if (curl_url_get(url.get(), part, &value, 0) == CURLUE_OK && value != nullptr) {
            *target = value;
        }
        curl_free(value);
    }
    if (parts.scheme.empty() || parts.host.empty()) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace orvalia
