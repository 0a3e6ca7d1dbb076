// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "support/fixtures.h"

namespace orvalia {
namespace {

using Outcome = CatalogReading::Outcome;
using testing::catalogXml;

// Reads a named file from the folder given by ORVALIA_FIXTURES.
std::string fixture(const std::string& name) {
    return testing::readFile(std::string(ORVALIA_FIXTURES) + "/" + name);
}

// The string is passed as a span with its full size, so embedded NUL bytes are read as data.
CatalogReading read(const std::string& bytes) {
    return readCatalog(std::span<const char>(bytes));
}

// The XML fixture and its binary conversion must give the same order and the same values. The
// order comes out as listed, not sorted by version number.
TEST(CatalogDocument, ReadsXmlAndBinaryFormsAlike) {
    const std::string xml = fixture("example.plist");
    for (const std::string& bytes : {xml, testing::toBinaryPlist(xml)}) {
        CatalogReading reading = read(bytes);
        ASSERT_EQ(reading.outcome, Outcome::Loaded);
        EXPECT_EQ(reading.order,
                  (std::vector<std::string>{"1.2.1", "1.2.0", "1.1.4", "1.3.0-nightly2"}));
        auto entry = entryFor(*reading.catalog, "1.2.1");
        ASSERT_TRUE(entry);
        EXPECT_EQ(textValue(*entry, keys::kChangelog),
                  "Faster start.\nFixes a crash when offline.");
        EXPECT_EQ(textValue(*entry, keys::kDownloadSize), "48 MB");
    }
}

// A document, the outcome expected for it, and the name shown for the parameterised test.
struct ShapeCase {
    const char* name;
    std::string body;
    Outcome outcome;
};

class CatalogShape : public ::testing::TestWithParam<ShapeCase> {};

// A document is judged whole. For example, an order array holding one integer among strings gives
// NoOrder, not a partial order.
TEST_P(CatalogShape, IsJudgedAsAWhole) {
    EXPECT_EQ(read(GetParam().body).outcome, GetParam().outcome);
}

// Each case is named by its name field, so the failing row can be seen in the test name.
INSTANTIATE_TEST_SUITE_P(
    Documents, CatalogShape,
    ::testing::Values(
        ShapeCase{"EmptyOrder", catalogXml("<array/>"), Outcome::Loaded},
        ShapeCase{"RootArray",
                  "<plist version=\"1.0\"><array><string>1.0.0</string></array></plist>",
                  Outcome::RootNotDictionary},
        ShapeCase{"RootString", "<plist version=\"1.0\"><string>x</string></plist>",
                  Outcome::RootNotDictionary},
        ShapeCase{"NoOrder", catalogXml("", "<key>1.0.0</key><dict/>"), Outcome::NoOrder},
        ShapeCase{"OrderHoldsANumber",
                  catalogXml("<array><string>1.0.0</string><integer>2</integer></array>",
                             "<key>1.0.0</key><dict/>"),
                  Outcome::NoOrder},
        ShapeCase{"OrderIsAString", catalogXml("<string>1.0.0</string>"), Outcome::NoOrder},
        ShapeCase{"HtmlPage", "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>",
                  Outcome::NotPropertyList},
        ShapeCase{"EmptyBody", "", Outcome::NotPropertyList},
        ShapeCase{"TruncatedBinary", std::string("bplist00\xd1\x01\x02", 11),
                  Outcome::NotPropertyList}),
    [](const auto& param) { return std::string(param.param.name); });

// The message says which forms were tried and gives the body's size. "<html></html>" is 13 bytes,
// and the binary fixture cut to its first 40 bytes is reported as malformed binary.
TEST(CatalogDocument, ParseFailureSaysWhatWasTried) {
    EXPECT_EQ(read("").parseError, "the body is empty");
    EXPECT_EQ(read("<html></html>").parseError,
              "not a property list in XML or binary form (13 bytes)");
    const std::string binary = testing::toBinaryPlist(fixture("example.plist"));
    EXPECT_EQ(read(binary.substr(0, 40)).parseError, "malformed binary property list (40 bytes)");
}

// "beta" in odd-values.plist holds its keys missing, empty or of the wrong type. Each then reads
// as its default.
TEST(CatalogDocument, TextValuesFallBackToTheirDefaults) {
    CatalogReading reading = read(fixture("odd-values.plist"));
    ASSERT_EQ(reading.outcome, Outcome::Loaded);
    auto beta = entryFor(*reading.catalog, "beta");
    ASSERT_TRUE(beta);

    struct Case {
        std::string_view key;
        std::string expected;
    };
    // The defaults are the empty string, except for kHelperver, whose default is "0".
    for (const Case& c : {
             Case{keys::kVersion, ""},       // missing
             Case{keys::kChangelog, ""},     // empty string
             Case{keys::kDownloadSize, ""},  // integer
             Case{keys::kHelperver, "0"},    // integer 3 is not the text "3"
             Case{keys::kLink, ""},          // array
             Case{keys::kHelperFirmwareLink, ""},
         }) {
        EXPECT_EQ(textValue(*beta, c.key), c.expected) << c.key;
    }
    auto release = entryFor(*reading.catalog, "2.0.0");
    ASSERT_TRUE(release);
    // The "2.0.0" entry holds kHelperver as text, which is returned as written.
    EXPECT_EQ(textValue(*release, keys::kHelperver), "3");
}

// entryFor finds nothing for a missing key, for a key whose value is text, or for "order", whose
// value is an array. Only dictionary values are entries.
TEST(CatalogDocument, OnlyDictionariesAreEntries) {
    CatalogReading reading = read(fixture("odd-values.plist"));
    ASSERT_EQ(reading.outcome, Outcome::Loaded);
    EXPECT_FALSE(entryFor(*reading.catalog, "missing"));
    EXPECT_FALSE(entryFor(*reading.catalog, "text-only"));
    EXPECT_FALSE(entryFor(*reading.catalog, "order"));
}

TEST(CatalogDocument, KeyWithNulByteFindsNothing) {
    CatalogReading reading = read(fixture("example.plist"));
    ASSERT_EQ(reading.outcome, Outcome::Loaded);
    // The 10-byte key carries a NUL after "1.2.1". The lookup must use the whole key and not stop
    // at the NUL, which would find "1.2.1".
    EXPECT_FALSE(entryFor(*reading.catalog, std::string_view("1.2.1\0evil", 10)));
}

// The entry is copied out of a reading that is then destroyed, and its values must still read
// correctly.
TEST(CatalogDocument, EntriesOutliveTheirReading) {
    std::optional<CatalogEntry> entry;
    {
        CatalogReading reading = read(fixture("example.plist"));
        entry = entryFor(*reading.catalog, "1.1.4");
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(textValue(*entry, keys::kHelperver), "2");
}

}  // namespace
}  // namespace orvalia
