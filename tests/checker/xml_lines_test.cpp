// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/xml_lines.h"

#include <gtest/gtest.h>

#include "checker/catalog_check.h"
#include "support/fixtures.h"

namespace orvalia::checker {
namespace {

// Keys written with entities, in CDATA, or after a comment that itself looks like a key; an
// entry's own keys and an array of strings outside "order" count for nothing.
constexpr std::string_view kCatalog = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <!-- <key>1.0.0</key> in a comment -->
  <key>notes</key><array><string>1.0.0</string></array>
  <key>order</key>
  <array>
    <string>1.0.0</string>
    <string>a&amp;b</string>
    <string><![CDATA[1.0.0-Nightly]]></string>
    <string>1.0.0</string>
  </array>
  <key>1.0.0</key>
  <dict>
    <key>order</key><string>not the top level</string>
    <key>link</key><string>https://example.org/x y</string>
  </dict>
  <key>a&#x26;b</key>
  <dict/>
</dict>
</plist>
)";

TEST(XmlLinesTest, LinesOfKeysAndListings) {
    const auto lines = scanXmlLines(kCatalog);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->order, 6u);
    EXPECT_EQ(lines->keys.at("notes"), 5u);
    EXPECT_EQ(lines->keys.at("1.0.0"), 13u);
    EXPECT_EQ(lines->keys.at("a&b"), 18u);
    EXPECT_EQ(lines->keys.count("link"), 0u);
    EXPECT_EQ(lines->listed.at("1.0.0"), 8u);
    EXPECT_EQ(lines->listed.at("a&b"), 9u);
    EXPECT_EQ(lines->listed.at("1.0.0-Nightly"), 10u);
    EXPECT_FALSE(scanXmlLines(testing::toBinaryPlist(kCatalog)));

    // Each finding gets the line that shows its fault: the listing or the entry.
    CatalogReport report = checkCatalog(std::span<const char>(kCatalog.data(), kCatalog.size()));
    addFindingLines(report, *lines);
    const auto lineOf = [&](std::string_view code) -> std::optional<std::size_t> {
        for (const Finding& finding : report.findings) {
            if (finding.code == code) {
                return finding.line;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(lineOf("duplicate-key"), 8u);
    EXPECT_EQ(lineOf("nightly-case"), 10u);
    EXPECT_EQ(lineOf("link-rejected"), 13u);
    EXPECT_EQ(lineOf("stray-value"), 5u);
}

}  // namespace
}  // namespace orvalia::checker
