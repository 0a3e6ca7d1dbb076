// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/plist_node.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>

namespace orvalia {

namespace {

// A string value's text. libplist keeps strings as C strings: its binary reader ends them at the
// first NUL byte, while its XML reader reports the raw length and fills what followed a NUL with
// zero bytes. Ending the text at the first NUL reads both forms alike.
std::string_view textOf(const char* text, uint64_t length) {
    if (text == nullptr) {
        return {};
    }
    const std::string_view raw(text, static_cast<size_t>(length));
    return raw.substr(0, raw.find('\0'));
}

}  // namespace

struct PlistNode::Tree {
    explicit Tree(plist_t parsed) : root(parsed) {}
    ~Tree() { plist_free(root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    plist_t root;
    // Each dictionary and key that the document gave more than once, where the tree keeps one.
    std::set<std::pair<plist_t, std::string>> givenTwice;
};

std::optional<PlistNode> PlistNode::parse(std::span<const char> bytes, PlistGuard* verdict,
                                          PlistWeight* weight) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return std::nullopt;
    }
    // libplist would overflow the stack or expand without bound on these.
    const PlistGuard guard = checkPlistLimits(bytes, weight);
    if (verdict != nullptr) {
        *verdict = guard;
    }
    if (guard != PlistGuard::Parsable) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) {
        return std::nullopt;
    }
    return PlistNode(std::make_shared<Tree>(root), root);
}

std::optional<PlistNode> PlistNode::lookup(std::string_view key) const {
    // Dictionary keys are C strings in the tree; a key with a NUL in it names nothing there, and
    // cutting it short would find the wrong entry.
    if (type() != PLIST_DICT || key.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string cKey(key);
    plist_t item = plist_dict_get_item(node_, cKey.c_str());
    if (item == nullptr) {
        return std::nullopt;
    }
    return PlistNode(tree_, item);
}

bool PlistNode::givenTwice(std::string_view key) const {
    if (type() != PLIST_DICT) {
        return false;
    }
    if (tree_->givenTwice.contains({node_, std::string(key)})) {
        return true;
    }
    std::size_t times = 0;
    forEachDictionaryItem([&](std::string_view item, const PlistNode&) { times += item == key; });
    return times > 1;
}

void PlistNode::recordGivenTwice(std::string_view key) {
    if (type() == PLIST_DICT) {
        tree_->givenTwice.emplace(node_, std::string(key));
    }
}

void PlistNode::removeItem(std::string_view key) {
    if (lookup(key)) {
        plist_dict_remove_item(node_, std::string(key).c_str());
    }
}

std::optional<std::string_view> PlistNode::asString() const {
    if (type() != PLIST_STRING) {
        return std::nullopt;
    }
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node_, &length);
    return textOf(text, length);
}

std::optional<PlistNode> PlistNode::asDictionary() const {
    if (type() != PLIST_DICT) {
        return std::nullopt;
    }
    return *this;
}

std::optional<std::vector<std::string>> PlistNode::asStringArray() const {
    if (type() != PLIST_ARRAY) {
        return std::nullopt;
    }
    const uint32_t count = plist_array_get_size(node_);
    // Walk the array with an iterator: libplist indexes only the arrays it builds item by item,
    // so on a tree from the binary parser plist_array_get_item(i) walks i siblings, and an
    // indexed loop over a long "order" array is quadratic.
    plist_array_iter rawIter = nullptr;
    plist_array_new_iter(node_, &rawIter);
    const std::unique_ptr<void, void (*)(void*)> iter(rawIter, std::free);
    if (iter == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = nullptr;
        plist_array_next_item(node_, iter.get(), &item);
        if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
            return std::nullopt;
        }
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        strings.emplace_back(textOf(text, length));
    }
    return strings;
}

void PlistNode::forEachDictionaryItem(
    const std::function<void(std::string_view key, const PlistNode& value)>& visit) const {
    if (type() != PLIST_DICT) {
        return;
    }
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(node_, &rawIter);
    const std::unique_ptr<void, void (*)(void*)> iter(rawIter, std::free);
    if (iter == nullptr) {
        return;
    }
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node_, iter.get(), &rawKey, &value);
        const std::unique_ptr<char, void (*)(void*)> key(rawKey, std::free);
        if (value == nullptr) {
            return;
        }
        visit(key ? std::string_view(key.get()) : std::string_view(), PlistNode(tree_, value));
    }
}

void PlistNode::forEachArrayItem(const std::function<void(const PlistNode& item)>& visit) const {
    if (type() != PLIST_ARRAY) {
        return;
    }
    plist_array_iter rawIter = nullptr;
    plist_array_new_iter(node_, &rawIter);
    const std::unique_ptr<void, void (*)(void*)> iter(rawIter, std::free);
    if (iter == nullptr) {
        return;
    }
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node_, iter.get(), &item);
        if (item == nullptr) {
            return;
        }
        visit(PlistNode(tree_, item));
    }
}

}  // namespace orvalia
