// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/plist_node.h"

namespace orvalia {

// The parsed catalog document: its top-level dictionary, exactly as parsed.
using Catalog = PlistNode;
// One build's dictionary inside the catalog.
using CatalogEntry = PlistNode;

namespace keys {
inline constexpr std::string_view kOrder = "order";
// A signed catalog's other places to be had (catalog/mirrors.h).
inline constexpr std::string_view kMirrors = "mirrors";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kChangelog = "changelog";
inline constexpr std::string_view kDownloadSize = "downloadSize";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kHelperver = "helperver";
inline constexpr std::string_view kHelperFirmwareLink = "helperfirmwarelink";
// Read by the background check only (the window lists every build): the share of installs told
// of a build, and whether its news must not wait.
inline constexpr std::string_view kRollout = "rollout";
inline constexpr std::string_view kCritical = "critical";
}  // namespace keys

// The text value of an entry's key: the value when it is a string; otherwise (missing, or any
// other type) the key's default, "0" for "helperver" and "" for every other key.
std::string textValue(const CatalogEntry& entry, std::string_view key);

// The entry stored under `key`, when the catalog holds a dictionary there.
std::optional<CatalogEntry> entryFor(const Catalog& catalog, std::string_view key);

// What a body of bytes turned out to be.
struct CatalogReading {
    enum class Outcome {
        Loaded,             // a dictionary with an "order" array of strings
        NotPropertyList,    // the parser rejected the bytes; `parseError` says why
        RootNotDictionary,  // a property list, but its root is no dictionary
        NoOrder,            // a dictionary without an "order" array of strings
    };

    Outcome outcome = Outcome::NotPropertyList;
    std::optional<Catalog> catalog;  // set when Loaded
    std::vector<std::string> order;  // the "order" array, unchanged, when Loaded
    std::string parseError;          // set when NotPropertyList
    // The limit scan's verdict; anything but Parsable means the body broke a limit of the app and
    // the parser never saw it.
    PlistGuard limits = PlistGuard::Parsable;
    // The form the parser was given: the binary one when the body starts with its magic.
    bool binaryForm = false;

    // What stands where the shape wanted something else, so that a report can say so without
    // reading the body again. When RootNotDictionary: the root's type.
    plist_type rootType = PLIST_NONE;
    // When NoOrder: what stands under "order" (PLIST_NONE when nothing does) and, when that is an
    // array, how many of its elements are not strings and the first of them (position from 1).
    struct OrderFault {
        plist_type type = PLIST_NONE;
        std::size_t nonStrings = 0;
        std::size_t firstNonString = 0;
        plist_type firstNonStringType = PLIST_NONE;
    };
    OrderFault orderFault;
};

// Parses the bytes and checks the document's shape. Never throws and never prints. Records an
// entry's "rollout" and "critical" given twice where the background check reads them (see
// recordPhaseKeysGivenTwice).
CatalogReading readCatalog(std::span<const char> body);

// Records on every entry of the catalog parsed from `body` the "rollout" and "critical" that the
// document gives twice, which the XML form's tree does not show (PlistNode::givenTwice); such an
// entry's build is held for every install. Reads the body again, in time linear in its size.
void recordPhaseKeysGivenTwice(const Catalog& catalog, std::span<const char> body);

}  // namespace orvalia
