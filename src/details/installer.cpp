#include "details/installer.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/output.h"

namespace orvalia {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters RFC 3986 lets a URL hold: unreserved, reserved and the percent sign. Everything
// else (blanks, line breaks, other controls, quotes, backticks, angle and curly brackets, the
// vertical bar, backslash, caret, bytes outside ASCII) has to be percent-encoded to appear.
bool isUrlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=%";
    return kOthers.find(c) != std::string_view::npos;
}

// libcurl lets through much that a strict parser refuses (quotes, backticks, brackets, bad
// percent escapes, a second number sign), so the text is first held to the RFC's grammar.
bool followsUrlGrammar(std::string_view text) {
    if (!std::ranges::all_of(text, isUrlCharacter)) {
        return false;
    }
    for (std::size_t at = text.find('%'); at != std::string_view::npos;
         at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || !isHexDigit(text[at + 1]) || !isHexDigit(text[at + 2])) {
            return false;
        }
    }
    if (std::ranges::count(text, '#') > 1) {
        return false;
    }
    // Square brackets belong only around an IP literal in the authority.
    std::size_t authorityEnd = 0;
    if (const std::size_t start = text.find("://"); start != std::string_view::npos) {
        authorityEnd = text.find_first_of("/?#", start + 3);
        if (authorityEnd == std::string_view::npos) {
            authorityEnd = text.size();
        }
    }
    return text.find_first_of("[]", authorityEnd) == std::string_view::npos;
}

void handOff(std::string_view link, UrlOpener& opener) {
    const std::string request = installerRequest(link);
    if (!isAcceptedUrl(request)) {
        return;
    }
    if (opener.canOpenURL(request)) {
        opener.open(request);
    } else {
        printLine(kCannotOpenLine);
    }
}

}  // namespace

std::string installerRequest(std::string_view link) {
    std::string request(kInstallerRequestPrefix);
    request.append(link);
    return request;
}

bool isAcceptedUrl(std::string_view text) {
    if (!followsUrlGrammar(text)) {
        return false;
    }
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) {
        return false;
    }
    const std::string terminated(text);
    return curl_url_set(url.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
           CURLUE_OK;
}

void openCustomURL(const CatalogEntry& versionData, UrlOpener& opener) {
    handOff(textValue(versionData, keys::kLink), opener);
}

void openCustomURLHelper(const CatalogEntry& versionData, UrlOpener& opener) {
    handOff(textValue(versionData, keys::kHelperFirmwareLink), opener);
}

}  // namespace orvalia
