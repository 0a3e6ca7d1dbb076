// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "catalog/catalog.h"

namespace orvalia::testing {

// A catalog entry made of the given keys, built as a property list and parsed back the way the
// loader parses a catalog, so values of any text reach the entry exactly.
using EntryValue = std::variant<std::string, std::int64_t>;

inline CatalogEntry makeEntry(std::initializer_list<std::pair<std::string, EntryValue>> items) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : items) {
        plist_t node =
            std::holds_alternative<std::string>(value)
                ? plist_new_string(std::get<std::string>(value).c_str())
                : plist_new_uint(static_cast<std::uint64_t>(std::get<std::int64_t>(value)));
        plist_dict_set_item(dict, key.c_str(), node);
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    plist_free(dict);
    const std::string text(xml, length);
    std::free(xml);
    auto entry = PlistNode::parse(std::span<const char>(text));
    if (!entry) {
        throw std::runtime_error("entry did not parse back");
    }
    return *entry;
}

}  // namespace orvalia::testing
