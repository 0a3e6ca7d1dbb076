// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/url_parser.h"

#include <memory>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/curl_library.h"

namespace orvalia {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The parsed URL, or null when the parser refuses the text (or libcurl cannot be loaded).
UrlHandle parse(const CurlLibrary* curl, std::string_view text) {
    // Without libcurl every text is refused.
    if (curl == nullptr) {
        return {nullptr, nullptr};
    }
    UrlHandle url(curl->url(), curl->url_cleanup);
    // The copy adds the terminating zero that the C call needs, since a string_view may not have
    // one.
    const std::string terminated(text);
    // CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch parse too. On failure the
    // handle is reset, so a null result means refusal.
    if (url && curl->url_set(url.get(), CURLUPART_URL, terminated.c_str(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        url.reset();
    }
    return url;
}

}  // namespace

bool isHttpsAddress(std::string_view text) {
    return startsWithNoCase(text, "https://");
}

bool urlParserAccepts(std::string_view text) {
    return parse(curlLibrary(), text) != nullptr;
}

std::optional<UrlParts> absoluteUrlParts(std::string_view text) {
    const CurlLibrary* curl = curlLibrary();
    const UrlHandle url = parse(curl, text);
    if (!url) {
        return std::nullopt;
    }
    UrlParts parts;
    for (auto [part, target] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        // A part the URL lacks leaves its field empty, which the check below turns into absent.
        if (curl->url_get(url.get(), part, &value, 0) == CURLUE_OK && value != nullptr) {
            *target = value;
        }
        curl->free(value);
    }
    // For example, "mailto:a@b" has a scheme but no host, so it gives no parts.
    if (parts.scheme.empty() || parts.host.empty()) {
        return std::nullopt;
    }
    return parts;
}

}  // namespace orvalia
