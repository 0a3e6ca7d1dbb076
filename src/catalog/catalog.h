// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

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
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kChangelog = "changelog";
inline constexpr std::string_view kDownloadSize = "downloadSize";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kHelperver = "helperver";
inline constexpr std::string_view kHelperFirmwareLink = "helperfirmwarelink";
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
};

// Parses the bytes and checks the document's shape. Never throws and never prints.
CatalogReading readCatalog(std::span<const char> body);

}  // namespace orvalia
