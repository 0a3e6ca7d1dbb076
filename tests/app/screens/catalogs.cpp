// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalogs.h"

namespace orvalia::testing {

namespace {

// Replaces only &, < and > with entities, so "a<b&c" becomes "a&lt;b&amp;c"; quotes pass
// unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string stringPair(const std::string& key, const std::string& value) {
    return "<key>" + escaped(key) + "</key><string>" + escaped(value) + "</string>";
}

}  // namespace

// Writes the "order" array with every key first, then one dictionary per build that has an entry,
// all inside one top-level dict.
std::string catalogOf(const std::vector<TestBuild>& builds) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>order</key><array>";
    for (const TestBuild& build : builds) {
        xml += "<string>" + escaped(build.key) + "</string>";
    }
    xml += "</array>";
    int n = 0;
    for (const TestBuild& build : builds) {
        // n counts before the skip, so sizes follow list position: with builds A, B (no entry), C,
        // C gets "3 MB".
        ++n;
        if (!build.hasEntry) {
            continue;
        }
        xml += "<key>" + escaped(build.key) + "</key><dict>";
        xml += stringPair("version", build.key);
        // An empty changelog falls back to "Changes in <key>".
        xml += stringPair("changelog",
                          build.changelog.empty() ? "Changes in " + build.key : build.changelog);
        xml += stringPair("downloadSize", std::to_string(n) + " MB");
        xml += stringPair("link", linkOf(build.key));
        xml += stringPair("helperver", build.helperver);
        // The helper link comes from helperver alone, so builds sharing a helper version share
        // this link.
        xml += stringPair("helperfirmwarelink", helperLinkOf(build.helperver));
        xml += "</dict>";
    }
    xml += "</dict></plist>\n";
    return xml;
}

}  // namespace orvalia::testing
