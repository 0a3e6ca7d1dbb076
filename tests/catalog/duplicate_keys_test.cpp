// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/duplicate_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "catalog/catalog.h"
#include "support/fixtures.h"

namespace orvalia {
namespace {

// One duplicate key, holding DuplicateKey's fields so that whole rows compare with ==. entry is
// nullopt at the top level. The lines are nullopt where the body has no text lines, as in the
// binary rows.
struct Found {
    std::optional<std::string> entry;
    std::string within;
    std::string key;
    std::optional<std::size_t> firstLine;
    std::optional<std::size_t> secondLine;

    // The defaulted comparison checks all five members.
    bool operator==(const Found&) const = default;
};

// gtest prints a failing Found through this. A missing line prints as 0 and a missing entry as
// "(top level)".
void PrintTo(const Found& found, std::ostream* out) {
    *out << found.entry.value_or("(top level)") << " [" << found.within << "] " << found.key
         << " lines " << found.firstLine.value_or(0) << ", " << found.secondLine.value_or(0);
}

// A complete entry with two different keys, reused so that a dictionary holding it has no
// duplicate of its own.
const std::string kEntry =
    "<key>version</key><string>7.1.0</string><key>link</key><string>https://x.example/a</string>";

// A catalog whose keys are one to a line, so that the lines below can be counted: line 3 holds
// "order", line 4 the first key after it.
std::string linedCatalog(std::string_view rest) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
           "<key>order</key><array><string>7.1.0</string></array>\n" +
           std::string(rest) + "</dict></plist>\n";
}

TEST(DuplicateKeysTest, FoundInEitherFormWithTheirPlaceAndLines) {
    const struct {
        const char* name;
        std::string body;
        std::vector<Found> found;
    } table[] = {
        {"none",
         testing::catalogXml("<array/>", "<key>7.1.0</key><dict>" + kEntry + "</dict>"),
         {}},
        {"an entry given twice at the top level",
         linedCatalog("<key>7.1.0</key><dict>" + kEntry + "</dict>\n<key>7.1.0</key><dict/>\n"),
         {{std::nullopt, "", "7.1.0", 4, 5}}},
        {"\"rollout\" twice in an entry",
         linedCatalog("<key>7.1.0</key><dict>\n<key>rollout</key><string>0</string>\n"
                      "<key>rollout</key><string>100</string>\n</dict>\n"),
         {{"7.1.0", "", "rollout", 5, 6}}},
        {"three times is one finding",
         linedCatalog("<key>7.1.0</key><dict>\n<key>link</key><string>a</string>\n"
                      "<key>link</key><string>b</string>\n<key>link</key><string>c</string>\n"
                      "</dict>\n"),
         {{"7.1.0", "", "link", 5, 6}}},
        {"written once plainly and once as an entity",
         linedCatalog("<key>7.1.0</key><dict>\n<key>critical</key><string>true</string>\n"
                      "<key>cr&#105;tical</key><string>false</string>\n</dict>\n"),
         {{"7.1.0", "", "critical", 5, 6}}},
        {"deeper inside an entry",
         linedCatalog("<key>7.1.0</key><dict><key>notes</key><array><dict>\n"
                      "<key>a</key><string/>\n<key>a</key><string/>\n</dict></array></dict>\n"),
         {{"7.1.0", "\"notes\" item 1", "a", 5, 6}}},
        {"the same key in two dictionaries, a comment and a string",
         testing::catalogXml("<array/>",
                             "<!-- <key>7.1.0</key> --><key>7.1.0</key><dict>" + kEntry +
                                 "</dict><key>7.2.0</key><dict>" + kEntry +
                                 "<key>note</key><string>&lt;key&gt;link&lt;/key&gt;</string>"
                                 "</dict>"),
         {}},
        {"binary: \"rollout\" twice in an entry",
         testing::toBinaryPlistRenaming(
             testing::catalogXml("<array/>",
                                 "<key>7.1.0</key><dict><key>rollout</key><string>0"
                                 "</string><key>rollouT</key><string>100</string>"
                                 "</dict>"),
             "rollouT", "rollout"),
         {{"7.1.0", "", "rollout", std::nullopt, std::nullopt}}},
        {"binary: an entry given twice at the top level",
         testing::toBinaryPlistRenaming(
             testing::catalogXml("<array/>", "<key>7.1.0</key><dict/><key>7.1.X</key><dict/>"),
             "7.1.X", "7.1.0"),
         {{std::nullopt, "", "7.1.0", std::nullopt, std::nullopt}}},
    };
    for (const auto& row : table) {
        // The tree must parse, since findDuplicateKeys walks it alongside the raw body.
        const auto root = PlistNode::parse(std::span<const char>(row.body));
        ASSERT_TRUE(root) << row.name;
        std::vector<Found> found;
        // Takes both the raw bytes and the parsed root. For binary bodies it still finds the key
        // but reports no lines.
        for (const DuplicateKey& duplicate :
             findDuplicateKeys(std::span<const char>(row.body), *root)) {
            found.push_back({duplicate.entry, duplicate.within, duplicate.key, duplicate.firstLine,
                             duplicate.secondLine});
        }
        // The whole vector is compared, so an extra finding or a different order fails the row.
        EXPECT_EQ(found, row.found) << row.name;
    }
}

// The XML body is read again only when a build the background check reads gives either key: it
// reads them down to the first build of each kind that gives neither. Below it, the whole
// catalog's record (as orvalia-catalog news makes it) finds what the load leaves.
TEST(DuplicateKeysTest, ReadAgainWhereTheCheckReads) {
    // The key rollout given twice in one dictionary, first with 0 and then with 100.
    const std::string twice =
        "<key>rollout</key><string>0</string><key>rollout</key><string>100</string>";
    // The order lists 7.2.0 above 7.1.0. 7.2.0 is an empty dictionary and gives neither key, so it
    // is where the check's reading stops.
    const std::string body =
        testing::catalogXml("<array><string>7.2.0</string><string>7.1.0</string></array>",
                            "<key>7.2.0</key><dict/><key>7.1.0</key><dict>" + twice + "</dict>");
    const CatalogReading reading = readCatalog(std::span<const char>(body));
    ASSERT_EQ(reading.outcome, CatalogReading::Outcome::Loaded);
    const auto below = entryFor(*reading.catalog, "7.1.0");
    ASSERT_TRUE(below);
    // A plain readCatalog does not mark 7.1.0, because 7.2.0 above it gives neither key and ends
    // the search.
    EXPECT_FALSE(below->givenTwice("rollout")) << "7.2.0 ends the check's search above it";
    // Reading the whole catalog against the body marks 7.1.0. The earlier result of entryFor then
    // sees the mark, so it reaches into the same catalog.
    recordPhaseKeysGivenTwice(*reading.catalog, std::span<const char>(body));
    EXPECT_TRUE(below->givenTwice("rollout"));

    // Here 7.2.0 gives rollout, so the search goes on past it to 7.1.0. The load itself then marks
    // the duplicate, with no record call.
    const std::string staged = testing::catalogXml(
        "<array><string>7.2.0</string><string>7.1.0</string></array>",
        "<key>7.2.0</key><dict><key>rollout</key><string>10</string></dict><key>7.1.0</key><dict>" +
            twice + "</dict>");
    const CatalogReading read = readCatalog(std::span<const char>(staged));
    // read.catalog is used without checking its outcome; this body is well formed.
    EXPECT_TRUE(entryFor(*read.catalog, "7.1.0")->givenTwice("rollout"));
}

}  // namespace
}  // namespace orvalia
