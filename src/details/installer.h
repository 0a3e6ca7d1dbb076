// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "platform/url_opener.h"

namespace orvalia {

// The installer's request: this prefix followed by the download link exactly as the catalog
// gives it.
inline constexpr std::string_view kInstallerRequestPrefix = "apple-magnifier://install?url=";
inline constexpr std::string_view kCannotOpenLine = "Cannot open orvalia:// URL";

// The request text for a link: the prefix and the link, neither encoded nor trimmed.
std::string installerRequest(std::string_view link);

// Why the URL parser rejects the text as a URL ("a space", "a second \"#\"", ...); absent
// when it accepts it. Spaces, line breaks, quotes, backticks, control characters and other
// characters that no URL may hold, bad percent escapes and a second "#" make it reject the text.
std::optional<std::string> urlRejection(std::string_view text);
bool isAcceptedUrl(std::string_view text);

// The rule for a link the installer may receive: an absolute http or https URL with a host, the
// scheme in any case. Any other link (file:, javascript:, data:, mailto:, "//host/x", a relative
// or an empty one) is never handed over.
bool isInstallableLink(std::string_view link);

// Whether pressing the button hands the link's request to the installer: the link is installable
// and the URL parser accepts the request.
bool isHandedOver(std::string_view link);

// What became of a hand-off, for the person who pressed the button.
enum class HandOff {
    HandedOver,     // the installer's app was started with the request
    NoInstaller,    // no app handles the installer's scheme
    NotInstallable  // the link is not one the installer may receive
};

// Hands the entry's "link" to the installer. A link that is not installable, or a request the
// URL parser rejects, ends silently; when no app handles the installer's scheme, prints
// "Cannot open orvalia:// URL".
HandOff openCustomURL(const CatalogEntry& versionData, UrlOpener& opener);

// The same hand-off for the entry's "helperfirmwarelink".
HandOff openCustomURLHelper(const CatalogEntry& versionData, UrlOpener& opener);

}  // namespace orvalia
