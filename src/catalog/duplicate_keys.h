// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/plist_node.h"

namespace orvalia {

// A key that one dictionary of a property list gives more than once. libplist's XML reader keeps
// the last of them and its binary reader all of them (a lookup finds the first), so nothing says
// which one a publisher meant, and the two forms of one catalog read it differently.
struct DuplicateKey {
    // The top-level key under which the dictionary stands; absent for the top level itself.
    std::optional<std::string> entry;
    // The way from that entry's value down to the dictionary, for one that lies deeper
    // ("\"notes\" item 2"); empty for the entry's own dictionary.
    std::string within;
    std::string key;
    // In the XML form, the lines (from 1) where the key is given the first and the second time.
    std::optional<std::size_t> firstLine;
    std::optional<std::size_t> secondLine;
};

// Every key that a dictionary gives more than once, each dictionary and key once, in the order
// their second occurrences stand. `root` is the tree parsed from `body`: the binary form's tree
// shows them all; the XML form's keeps one of each, so its body is read again (in time linear in
// its size), building nothing but the keys of the dictionaries open at a time.
std::vector<DuplicateKey> findDuplicateKeys(std::span<const char> body, const PlistNode& root);

}  // namespace orvalia
