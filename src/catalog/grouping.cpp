// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/grouping.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_set>

namespace orvalia {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// This matches "nightly" anywhere in the key, so "17.0.nightly" and "nightly-17" both count.
bool isNightly(std::string_view key) {
    return key.find("nightly") != std::string_view::npos;
}

// The group is the key up to its second dot. "16.4.1" gives "16.4", "16.4" gives "16.4" because
// substr takes all of it at npos, "16" gives nothing, and nightly keys give nothing.
std::optional<std::string_view> groupName(std::string_view key) {
    if (isNightly(key)) {
        return std::nullopt;
    }
    const size_t firstDot = key.find('.');
    if (firstDot == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t secondDot = key.find('.', firstDot + 1);
    return key.substr(0, secondDot);
}

// ASCII text is returned as it is. Other text is composed to NFC; on a utf8proc error the input
// comes back unchanged. The buffer utf8proc_map allocates is copied and then freed.
std::string canonicalForm(std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    utf8proc_uint8_t* composed = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &composed,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) {
        return std::string(text);
    }
    std::string result(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
    std::free(composed);
    return result;
}

std::vector<std::string> releaseGroupNames(const std::vector<std::string>& keys) {
    struct Group {
        std::string_view canonical;
        std::string_view name;
    };
    std::vector<Group> groups;
    std::unordered_set<std::string_view> seen;
    // A deque's emplace_back leaves existing elements in place, so the string_views into it stay
    // valid. A vector could reallocate and leave them dangling.
    std::deque<std::string> composedNames;  // stable storage for names that NFC changed
    std::string_view previous;
    bool havePrevious = false;

    for (const std::string& key : keys) {
        const auto name = groupName(key);
        if (!name) {
            continue;
        }
        // Builds of one version line usually stand together: skip the hash for a repeat.
        if (havePrevious && *name == previous) {
            continue;
        }
        previous = *name;
        havePrevious = true;

        std::string_view canonical = *name;
        if (!isAscii(*name)) {
            std::string composed = canonicalForm(*name);
            if (composed != *name) {
                canonical = composedNames.emplace_back(std::move(composed));
            }
        }
        // The first spelling of each canonical form is kept as the name shown.
        if (seen.insert(canonical).second) {
            groups.push_back({canonical, *name});
        }
    }

    // Canonical forms are distinct, so there are no ties. UTF-8 byte order is code point order.
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.canonical > b.canonical; });
    std::vector<std::string> names;
    names.reserve(groups.size());
    for (const Group& group : groups) {
        names.emplace_back(group.name);
    }
    return names;
}

bool isReleaseMember(std::string_view key, std::string_view group) {
    const auto name = groupName(key);
    if (!name) {
        return false;
    }
    if (*name == group) {
        return true;
    }
    // Two different ASCII names have equal NFC forms only if they are equal, so normalizing is
    // skipped.
    if (isAscii(*name) && isAscii(group)) {
        return false;
    }
    return canonicalForm(*name) == canonicalForm(group);
}

}  // namespace orvalia
