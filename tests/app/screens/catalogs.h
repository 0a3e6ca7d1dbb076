// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace orvalia::testing {

// One build of a test catalog; every text is written as a string value.
struct TestBuild {
    std::string key;
    std::string helperver = "3";
    bool hasEntry = true;                   // false: listed in "order" with no dictionary under it
    std::string changelog = std::string();  // empty: "Changes in <key>"
};

// The XML catalog listing `builds` in order. Each entry's texts derive from its key: "version"
// is the key, the changelog (unless given) is "Changes in <key>", the size "<n> MB" for the n-th
// build, the link "https://dl.example/<key>.ipa" and the helper link
// "https://dl.example/helper-<helperver>.ipa".
std::string catalogOf(const std::vector<TestBuild>& builds);

inline std::string linkOf(const std::string& key) {
    return "https://dl.example/" + key + ".ipa";
}
inline std::string helperLinkOf(const std::string& helperver) {
    return "https://dl.example/helper-" + helperver + ".ipa";
}

}  // namespace orvalia::testing
