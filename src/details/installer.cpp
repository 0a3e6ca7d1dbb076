// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "details/installer.h"

#include <algorithm>
#include <optional>

#include "platform/ascii_text.h"
#include "platform/output.h"
#include "platform/url_parser.h"

namespace orvalia {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character RFC 3986 does not let a URL hold, named for the publisher; none for one it lets
// through (unreserved, reserved and the percent sign).
std::optional<std::string> refusedCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return std::nullopt;
    }
    if (std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos) {
        return std::nullopt;
    }
    if (c == ' ') {
        return "a space";
    }
    if (c == '"') {
        return "a double quote";
    }
    if (byte < 0x20 || byte == 0x7F) {
        return c == '\n' || c == '\r' ? "a line break" : "a control character";
    }
    if (byte >= 0x80) {
        return "a character outside ASCII (it must be percent-encoded)";
    }
    return "the character \"" + std::string(1, c) + "\" (it must be percent-encoded)";
}

HandOff handOff(std::string_view link, UrlOpener& opener) {
    if (!isHandedOver(link)) {
        return HandOff::NotInstallable;
    }
    const std::string request = installerRequest(link);
    if (!opener.canOpenURL(request)) {
        printLine(kCannotOpenLine);
        return HandOff::NoInstaller;
    }
    opener.open(request);
    return HandOff::HandedOver;
}

}  // namespace

std::string installerRequest(std::string_view link) {
    std::string request(kInstallerRequestPrefix);
    request.append(link);
    return request;
}

std::optional<std::string> urlRejection(std::string_view text) {
    // libcurl lets through much that a strict parser refuses, so the text is first held to the
    // RFC's grammar.
    for (const char c : text) {
        if (auto refused = refusedCharacter(c)) {
            return refused;
        }
    }
    for (std::size_t at = text.find('%'); at != std::string_view::npos;
         at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || !isHexDigit(text[at + 1]) || !isHexDigit(text[at + 2])) {
            return "a \"%\" that is not followed by two hex digits";
        }
    }
    if (std::ranges::count(text, '#') > 1) {
        return "a second \"#\"";
    }
    // Square brackets belong only around an IP literal in the authority.
    std::size_t authorityEnd = 0;
    if (const std::size_t start = text.find("://"); start != std::string_view::npos) {
        authorityEnd = text.find_first_of("/?#", start + 3);
        if (authorityEnd == std::string_view::npos) {
            authorityEnd = text.size();
        }
    }
    if (text.find_first_of("[]", authorityEnd) != std::string_view::npos) {
        return "a square bracket outside the host (it must be percent-encoded)";
    }
    if (!urlParserAccepts(text)) {
        return "text that is not a valid URL";
    }
    return std::nullopt;
}

bool isAcceptedUrl(std::string_view text) {
    return !urlRejection(text);
}

bool isInstallableLink(std::string_view link) {
    // The host must follow "//" at once: libcurl's parser also finds one in "https:/host/x" and
    // "https:///host/x", which other readers of the link need not.
    std::string_view authority;
    if (isHttpsAddress(link)) {
        authority = link.substr(8);
    } else if (startsWithNoCase(link, "http://")) {
        authority = link.substr(7);
    } else {
        return false;
    }
    return !authority.starts_with('/') && absoluteUrlParts(link).has_value();
}

bool isHandedOver(std::string_view link) {
    return isInstallableLink(link) && isAcceptedUrl(installerRequest(link));
}

HandOff openCustomURL(const CatalogEntry& versionData, UrlOpener& opener) {
    return handOff(textValue(versionData, keys::kLink), opener);
}

HandOff openCustomURLHelper(const CatalogEntry& versionData, UrlOpener& opener) {
    return handOff(textValue(versionData, keys::kHelperFirmwareLink), opener);
}

}  // namespace orvalia
