// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"

namespace orvalia {

// Mirrors: other folders that serve the same catalog and signature as the build's own host. A
// signed catalog names them under "mirrors"; a build may name more when it is made. Every copy is
// verified as the original is, so they widen where a catalog can be had, never what is trusted:
// a build without keys reads its one host alone.

// The most mirrors a catalog may name; entries past them are not tried.
inline constexpr std::size_t kMaxMirrors = 16;
// The longest address of a mirror that is tried.
inline constexpr std::size_t kMaxMirrorAddressBytes = 2048;
// The catalog's name inside its folder, on the build's host and on every mirror.
inline constexpr std::string_view kCatalogFileName = "vs.plist";

// Why `address` is not a mirror the app fetches from: an absolute https:// address of a folder,
// whose host is a name or an IP address (no user name), with no query and no fragment, in
// printable ASCII and at most kMaxMirrorAddressBytes with a "/" at its end. Absent when it is
// one. Needs no network
// library, so the kept catalog's list can be read as a load starts.
std::optional<std::string> mirrorAddressFault(std::string_view address);

// A mirror's folder as it is fetched from: the address with a "/" at its end.
std::string mirrorFolder(std::string_view address);
// The address of the catalog in a folder, and the folder of a catalog's address.
std::string catalogUrlIn(std::string_view folder);
std::string folderOf(std::string_view catalogUrl);
// Whether two folders are the same place: the scheme and host in any case, the rest exactly.
bool sameFolder(std::string_view a, std::string_view b);

// What a catalog's "mirrors" holds: the folders to try, in its order, and a line for each entry
// passed over (not an address the app fetches from, or past kMaxMirrors). A catalog without the
// key has none of either.
struct MirrorReading {
    std::vector<std::string> folders;
    std::vector<std::string> ignored;
};
MirrorReading readMirrors(const Catalog& catalog);

// The line an ignored entry is printed with; the reason follows it.
inline constexpr std::string_view kMirrorIgnoredLine = "Ignoring a catalog mirror: ";

// The build's own mirrors, as ORVALIA_CATALOG_MIRRORS gives them (addresses separated by
// blanks or semicolons; CMake has refused any that is not a mirror's), as folders.
std::vector<std::string> parseMirrorList(std::string_view text);

// One place a load may fetch the catalog from.
struct CatalogAddress {
    std::string catalogUrl;
    // The mirror's folder; empty for the build's own host.
    std::string mirror;
    bool isMirror() const { return !mirror.empty(); }
};

// Where a load looks, in turn: the build's own host first, then the mirrors of the newest
// catalog accepted (kept with it), then the build's own mirrors; each place once.
std::vector<CatalogAddress> sourcesInForce(std::string_view catalogUrl,
                                           std::span<const std::string> keptMirrors,
                                           std::span<const std::string> builtInMirrors);

}  // namespace orvalia
