// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/plist_limits.h"

namespace orvalia {

// A handle on one value inside a parsed property-list tree. The tree is kept as the parser built
// it, bar values taken out with removeItem; every handle shares ownership of it, so a handle stays
// valid however long it is kept, and copying one copies no part of the tree. What is recorded of
// it is recorded before the tree is handed to other threads.
class PlistNode {
public:
    // Parses the XML or binary form. Absent when the bytes are not a property list, or when they
    // break the limits that checkPlistLimits checks first; `verdict` and `weight`, when given,
    // receive that check's result and counts.
    static std::optional<PlistNode> parse(std::span<const char> bytes,
                                          PlistGuard* verdict = nullptr,
                                          PlistWeight* weight = nullptr);

    plist_type type() const { return plist_get_node_type(node_); }

    // The value under `key` when this is a dictionary that has it; absent otherwise.
    std::optional<PlistNode> lookup(std::string_view key) const;

    // The value viewed as a given type; absent when it has another type. The string view stays
    // valid while any handle on the tree lives.
    std::optional<std::string_view> asString() const;
    std::optional<PlistNode> asDictionary() const;
    // Absent unless this is an array and every element is a string.
    std::optional<std::vector<std::string>> asStringArray() const;

    // Calls `visit` with each key and value of a dictionary, in the order the tree holds them;
    // does nothing for any other type. One pass over the items: a lookup per key is a linear
    // scan on trees from the binary parser, so code that visits every entry uses this instead.
    void forEachDictionaryItem(
        const std::function<void(std::string_view key, const PlistNode& value)>& visit) const;
    // Calls `visit` with each element of an array, in order; does nothing for any other type.
    void forEachArrayItem(const std::function<void(const PlistNode& item)>& visit) const;

    // Takes the value under `key` out of a dictionary and frees it, for an owner that keeps what
    // it needs of that value elsewhere: no handle on it, or inside it, may be left. Does nothing
    // for any other type or a key that is not there.
    void removeItem(std::string_view key);

    // Whether the document gave this dictionary `key` more than once. The XML reader keeps the
    // last of them and the binary reader all of them (where lookup finds the first), so the two
    // forms of one document read such a key differently; a rule that must not trust either asks.
    // The binary form's tree shows it; for the XML form it is what recordGivenTwice recorded.
    bool givenTwice(std::string_view key) const;
    // Records that the document gave this dictionary `key` more than once, which the XML form's
    // tree no longer shows (duplicate_keys.h finds it in the document).
    void recordGivenTwice(std::string_view key);

    // Identity of the underlying node, for telling two handles apart cheaply.
    const void* identity() const { return node_; }

private:
    struct Tree;

    PlistNode(std::shared_ptr<Tree> tree, plist_t node) : tree_(std::move(tree)), node_(node) {}

    std::shared_ptr<Tree> tree_;
    plist_t node_ = nullptr;
};

}  // namespace orvalia
