// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/mirrors.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/ascii_text.h"
#include "platform/url_parser.h"

namespace orvalia {

namespace {

// mirrorAddressFault and comparable both take the authority to begin right after these eight
// bytes.
constexpr std::string_view kHttpsPrefix = "https://";

bool isAlphaNumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986's characters of a path segment, bar the escapes.
bool isPathCharacter(char c) {
    return isAlphaNumeric(c) || std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string::npos;
}

std::optional<std::string> hostFault(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) {
        return "names a user, which a mirror's address may not";
    }
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        // close == 1 is "[]", an empty literal.
        if (close == std::string_view::npos || close == 1) {
            return "has no valid host";
        }
        const std::string_view literal = host.substr(1, close - 1);
        const bool ipv6 = std::ranges::all_of(
            literal, [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
        if (!ipv6) {
            return "has no valid host";
        }
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        // After the "]" only a ":port" may follow, so "[::1]x" is refused here.
        if (!port.empty() && !port.starts_with(':')) {
            return "has no valid host";
        }
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty()) {
        return "has no host";
    }
    if (!host.starts_with('[')) {
        const bool name = isAlphaNumeric(host.front()) && std::ranges::all_of(host, [](char c) {
                              return isAlphaNumeric(c) || c == '-' || c == '.' || c == '_';
                          });
        if (!name) {
            return "has no valid host";
        }
    }
    if (!port.empty()) {
        port.remove_prefix(1);
        unsigned number = 0;
        // The port must be one to five decimal digits naming 1 to 65535. from_chars refuses a sign
        // or an empty string, and the end check refuses trailing text such as "80x". "00080"
        // passes as 80, "65536" fails on its value, and "123456" fails on its length.
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || port.size() > 5 || error != std::errc() ||
            end != port.data() + port.size() || number == 0 || number > 65535) {
            return "has no valid port";
        }
    }
    return std::nullopt;
}

// Scans the path, which starts with "/", byte by byte. A "%" must be followed by two hex digits,
// which are then skipped, and any other byte must be a path character. "/a%2Fb/" passes; "/a%2"
// fails because the escape runs past the end.
std::optional<std::string> pathFault(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2])) {
                return "holds a \"%\" that is no escape";
            }
            i += 2;
        } else if (!isPathCharacter(c)) {
            return std::string("holds \"") + c + "\", which an address may not hold";
        }
    }
    return std::nullopt;
}

// An entry as a line may quote it: printable ASCII as it is, any other byte escaped, and a
// long one cut.
std::string quoted(std::string_view entry) {
    // Only the first 120 bytes are shown, and the ellipsis marks that more were cut. A tab becomes
    // \x09 and a quote \x22, so the quoted text stays on one line and cannot be confused with its
    // delimiters.
    constexpr std::size_t kShown = 120;
    std::string text = "\"";
    for (std::size_t i = 0; i < entry.size() && i < kShown; ++i) {
        const auto byte = static_cast<unsigned char>(entry[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            constexpr std::string_view kHex = "0123456789abcdef";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        }
    }
    if (entry.size() > kShown) {
        text += "…";
    }
    return text + "\"";
}

// The scheme and authority in lower case, the rest as it is.
std::string comparable(std::string_view folder) {
    const std::size_t authorityEnd = folder.find('/', kHttpsPrefix.size());
    const std::size_t split = authorityEnd == std::string_view::npos ? folder.size() : authorityEnd;
    return asciiLowercase(folder.substr(0, split)) + std::string(folder.substr(split));
}

}  // namespace

// The checks run in order and the first fault is returned. The length and character checks come
// before the host is split, so hostFault and pathFault only ever see printable ASCII without "?"
// or "#".
std::optional<std::string> mirrorAddressFault(std::string_view address) {
    if (!isHttpsAddress(address)) {
        return "is not an https:// address";
    }
    // Counted as the folder it is fetched from, so that what is read is kept as it is.
    if (address.size() + (address.ends_with('/') ? 0 : 1) > kMaxMirrorAddressBytes) {
        // A 2048-byte address ending in "/" passes; the same address without the "/" counts as
        // 2049 and fails.
        return "is longer than " + std::to_string(kMaxMirrorAddressBytes) +
               " bytes with the \"/\" at its end";
    }
    const bool printable = std::ranges::all_of(address, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f;
    });
    if (!printable) {
        return "holds a blank, a control character or a character outside ASCII";
    }
    if (address.find_first_of("?#") != std::string_view::npos) {
        return "has a query or a fragment, which a folder's address may not";
    }
    // rest is everything after the scheme. When it holds no "/", all of it is the authority and
    // there is no path to check.
    const std::string_view rest = address.substr(kHttpsPrefix.size());
    const std::size_t slash = rest.find('/');
    if (auto fault = hostFault(rest.substr(0, slash))) {
        return fault;
    }
    return slash == std::string_view::npos ? std::nullopt : pathFault(rest.substr(slash));
}

// The "/" is appended only when absent, so calling this again on its own result changes nothing.
std::string mirrorFolder(std::string_view address) {
    std::string folder(address);
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    return folder;
}

std::string catalogUrlIn(std::string_view folder) {
    return mirrorFolder(folder) + std::string(kCatalogFileName);
}

std::string folderOf(std::string_view catalogUrl) {
    const std::size_t slash = catalogUrl.rfind('/');
    return std::string(catalogUrl.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
}

bool sameFolder(std::string_view a, std::string_view b) {
    return comparable(mirrorFolder(a)) == comparable(mirrorFolder(b));
}

// A missing key gives an empty reading, and a key that is not an array gives one ignored line and
// no folders. Entries are numbered from 1 in the printed lines.
MirrorReading readMirrors(const Catalog& catalog) {
    MirrorReading reading;
    const std::optional<PlistNode> mirrors = catalog.lookup(keys::kMirrors);
    if (!mirrors) {
        return reading;
    }
    if (mirrors->type() != PLIST_ARRAY) {
        reading.ignored.push_back(std::string(kMirrorIgnoredLine) + "\"" +
                                  std::string(keys::kMirrors) +
                                  "\" is not an array of addresses; no mirror is tried");
        return reading;
    }
    std::size_t position = 0;
    bool overLimit = false;
    mirrors->forEachArrayItem([&](const PlistNode& item) {
        ++position;
        const std::string entry =
            "entry " + std::to_string(position) + " of \"" + std::string(keys::kMirrors) + "\"";
        // Only accepted folders count toward the limit, so rejected entries do not use up a place.
        // With 20 valid entries, entries 17 to 20 are passed over and only entry 17 gets a line.
        if (reading.folders.size() == kMaxMirrors) {
            // One line for all of them: a long list is one mistake, not many.
            if (!std::exchange(overLimit, true)) {
                reading.ignored.push_back(std::string(kMirrorIgnoredLine) + entry +
                                          " and those after it: at most " +
                                          std::to_string(kMaxMirrors) + " mirrors are tried");
            }
            return;
        }
        const std::optional<std::string_view> address = item.asString();
        if (!address) {
            reading.ignored.push_back(std::string(kMirrorIgnoredLine) + entry + " is not a string");
            return;
        }
        if (auto fault = mirrorAddressFault(*address)) {
            reading.ignored.push_back(std::string(kMirrorIgnoredLine) + entry + ", " +
                                      quoted(*address) + ", " + *fault);
            return;
        }
        reading.folders.push_back(mirrorFolder(*address));
    });
    return reading;
}

// A run of separators (blanks, tabs, line ends, semicolons) counts as one. An address that is not
// a mirror's is dropped without a line, and duplicates are kept here for sourcesInForce to merge.
std::vector<std::string> parseMirrorList(std::string_view text) {
    std::vector<std::string> folders;
    constexpr std::string_view kSeparators = " \t\r\n;";
    std::size_t at = 0;
    while ((at = text.find_first_not_of(kSeparators, at)) != std::string_view::npos) {
        // find_first_of gives npos for the last address, and the min turns that into the text's
        // end.
        const std::size_t end = std::min(text.find_first_of(kSeparators, at), text.size());
        const std::string_view address = text.substr(at, end - at);
        if (!mirrorAddressFault(address)) {
            folders.push_back(mirrorFolder(address));
        }
        at = end;
    }
    return folders;
}

// The first entry is always catalogUrl itself with an empty mirror, whether or not it would pass
// mirrorAddressFault. A later folder is added only if it is not the build's own folder, matches no
// mirror already added, and is a valid mirror address. Kept mirrors go before built-in ones, so a
// folder named in both stays in its kept place.
std::vector<CatalogAddress> sourcesInForce(std::string_view catalogUrl,
                                           std::span<const std::string> keptMirrors,
                                           std::span<const std::string> builtInMirrors) {
    std::vector<CatalogAddress> sources{
        CatalogAddress{.catalogUrl = std::string(catalogUrl), .mirror = {}}};
    const std::string ownFolder = folderOf(catalogUrl);
    const auto add = [&](const std::string& folder) {
        const bool known = sameFolder(folder, ownFolder) ||
                           std::ranges::any_of(sources, [&](const CatalogAddress& source) {
                               return source.isMirror() && sameFolder(folder, source.mirror);
                           });
        if (!known && !mirrorAddressFault(folder)) {
            sources.push_back(
                CatalogAddress{.catalogUrl = catalogUrlIn(folder), .mirror = mirrorFolder(folder)});
        }
    };
    std::ranges::for_each(keptMirrors, add);
    std::ranges::for_each(builtInMirrors, add);
    return sources;
}

}  // namespace orvalia
