// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "catalog/plist_node.h"
#include "support/fixtures.h"

namespace orvalia {
namespace {

const std::string kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>order</key><array><string>b</string><integer>7</integer><string>a</string></array>
  <key>b</key><dict><key>version</key><string>B</string></dict>
  <key>a</key><string>text</string>
</dict></plist>
)";

// Every item in the tree's order, in both forms, since the binary parser builds its trees
// differently from the XML one.
TEST(PlistNodeTest, WalksDictionaryItemsAndArrayElementsInOrder) {
    for (const std::string& bytes : {kDocument, testing::toBinaryPlist(kDocument)}) {
        const auto root = PlistNode::parse(bytes);
        ASSERT_TRUE(root);

        std::vector<std::pair<std::string, plist_type>> items;
        root->forEachDictionaryItem([&](std::string_view key, const PlistNode& value) {
            items.emplace_back(std::string(key), value.type());
        });
        const std::vector<std::pair<std::string, plist_type>> expectedItems = {
            {"order", PLIST_ARRAY}, {"b", PLIST_DICT}, {"a", PLIST_STRING}};
        EXPECT_EQ(items, expectedItems);

        std::vector<plist_type> elements;
        root->lookup("order")->forEachArrayItem(
            [&](const PlistNode& item) { elements.push_back(item.type()); });
        EXPECT_EQ(elements, (std::vector<plist_type>{PLIST_STRING, PLIST_UINT, PLIST_STRING}));
        EXPECT_EQ(root->lookup("b")->lookup("version")->asString(), "B");
    }
}

TEST(PlistNodeTest, OtherTypesAndEmptyContainersVisitNothing) {
    const auto root = PlistNode::parse(
        std::string("<plist version=\"1.0\"><dict><key>e</key><array/><key>d</key><dict/>"
                    "<key>s</key><string>x</string></dict></plist>"));
    ASSERT_TRUE(root);
    int visits = 0;
    for (const char* key : {"e", "d", "s"}) {
        const auto value = root->lookup(key);
        value->forEachDictionaryItem([&](std::string_view, const PlistNode&) { ++visits; });
        value->forEachArrayItem([&](const PlistNode&) { ++visits; });
    }
    root->forEachArrayItem([&](const PlistNode&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace orvalia
