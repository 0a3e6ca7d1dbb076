// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

#include "catalog/grouping.h"
#include "catalog/plist_limits.h"
#include "details/version_details.h"
#include "load_harness.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"

namespace orvalia {
namespace {

using testing::LoadHarness;
using testing::LoopbackServer;

constexpr std::size_t kDeep = 100'000;
constexpr std::size_t kManyKeys = 1'000'000;
constexpr std::size_t kChangelogBytes = 10 * 1024 * 1024;
// What a transfer, the parse and the release of a tree may leave behind on the heap (libcurl's
// caches, a buffer or two); far below any of the bodies here.
constexpr std::size_t kHeapSlack = 256 * 1024;

std::string fixture(const std::string& name) {
    return testing::readFile(std::string(ORVALIA_HARDENING_FIXTURES) + "/" + name);
}

const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

std::string nestedArraysXml(std::size_t levels) {
    std::string xml = kXmlHead;
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "<array>";
    }
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "</array>";
    }
    return xml + "</plist>\n";
}

// A catalog whose "order" is fine and whose entry nests `levels` dictionaries.
std::string nestedDictionariesXml(std::size_t levels) {
    std::string xml = kXmlHead + "<dict><key>order</key><array><string>1.0.0</string></array>" +
                      "<key>1.0.0</key>";
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "<dict><key>k</key>";
    }
    xml += "<dict/>";
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "</dict>";
    }
    return xml + "</dict></plist>\n";
}

// A binary property list whose root is the first of `levels` arrays, each holding the next.
std::string nestedArraysBinary(std::size_t levels) {
    std::string bytes = "bplist00";
    std::vector<std::uint32_t> offsets;
    const auto put = [&bytes](std::uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    for (std::size_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        bytes.push_back(static_cast<char>(0xA1));
        put(i + 1, 4);
    }
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes.push_back(static_cast<char>(0xA0));
    const std::size_t table = bytes.size();
    for (std::uint32_t offset : offsets) {
        put(offset, 4);
    }
    bytes.append(6, '\0');
    bytes.push_back(4);  // offset size
    bytes.push_back(4);  // reference size
    put(offsets.size(), 8);
    put(0, 8);
    put(table, 8);
    return bytes;
}

std::string manyKeysCatalog(std::size_t count = kManyKeys) {
    std::string order = "<array>";
    order.reserve(count * 30);
    for (std::size_t i = 0; i < count; ++i) {
        // A thousand version lines of a thousand builds each.
        order +=
            "<string>1." + std::to_string(i / 1000) + "." + std::to_string(i % 1000) + "</string>";
    }
    order += "</array>";
    return testing::catalogXml(order,
                               "<key>1.0.0</key><dict><key>version</key>"
                               "<string>1.0.0</string></dict>");
}

std::string bigChangelogCatalog() {
    std::string changelog;
    changelog.reserve(kChangelogBytes);
    while (changelog.size() < kChangelogBytes) {
        changelog += "- fixed line " + std::to_string(changelog.size()) + "\n";
    }
    changelog.resize(kChangelogBytes);
    return testing::catalogXml("<array><string>9.9.9</string></array>",
                               "<key>9.9.9</key><dict><key>version</key><string>9.9.9</string>"
                               "<key>changelog</key><string>" +
                                   changelog + "</string></dict>");
}

std::string parseLine(const std::string& description) {
    return std::string(kParseErrorLine) + description + "\n";
}

std::string tooDeep(std::size_t bytes) {
    return parseLine("arrays and dictionaries nest deeper than " +
                     std::to_string(kMaxPlistNesting) + " levels (" + std::to_string(bytes) +
                     " bytes)");
}

std::string overValueLimit(std::size_t bytes) {
    return parseLine("property list holds more than " + std::to_string(kMaxPlistValues) +
                     " values, the most a catalog may hold (" + std::to_string(bytes) + " bytes)");
}

enum class Expect {
    Refused,  // a parse line; the state stays as it was
    Dropped,  // no line; the state stays as it was
    Loaded,   // no line; the state holds the new catalog
};

struct BadCatalog {
    const char* name;
    std::function<std::string()> body;
    Expect expect;
    // Refused: the whole output, from the body's size.
    std::function<std::string(std::size_t)> line;
    // Loaded: checks on the state the catalog left.
    std::function<void(const ContentView&)> check;
};

std::ostream& operator<<(std::ostream& out, const BadCatalog& c) {
    return out << c.name;
}

std::vector<std::string> keysOf(const ContentView& view) {
    return view.state().orderedKeys();
}

const BadCatalog kBadCatalogs[] = {
    {"DeepArraysXml", [] { return nestedArraysXml(kDeep); }, Expect::Refused, tooDeep, nullptr},
    {"DeepDictionariesXml", [] { return nestedDictionariesXml(kDeep); }, Expect::Refused, tooDeep,
     nullptr},
    {"DeepArraysBinary", [] { return nestedArraysBinary(kDeep); }, Expect::Refused, tooDeep,
     nullptr},
    {"NestingWellInsideTheLimit", [] { return nestedDictionariesXml(kMaxPlistNesting - 20); },
     Expect::Loaded, nullptr,
     [](const ContentView& view) {
         EXPECT_EQ(keysOf(view), std::vector<std::string>{"1.0.0"});
         EXPECT_TRUE(view.selectedEntry());
     }},
    {"TruncatedBinary", [] { return fixture("truncated.bplist"); }, Expect::Refused,
     [](std::size_t size) {
         return parseLine("malformed binary property list (" + std::to_string(size) + " bytes)");
     },
     nullptr},
    {"OffsetsOutsideTheBinary", [] { return fixture("offsets-outside.bplist"); }, Expect::Refused,
     [](std::size_t size) {
         return parseLine("malformed binary property list (" + std::to_string(size) + " bytes)");
     },
     nullptr},
    {"BinaryThatHoldsItself", [] { return fixture("self-reference.bplist"); }, Expect::Refused,
     [](std::size_t size) {
         return parseLine("malformed binary property list (" + std::to_string(size) + " bytes)");
     },
     nullptr},
    // libplist would take it, and then end the process when the key is read back.
    {"Utf16KeyWithNul", [] { return fixture("utf16-nul-key.bplist"); }, Expect::Refused,
     [](std::size_t size) {
         return parseLine("malformed binary property list (" + std::to_string(size) + " bytes)");
     },
     nullptr},
    {"BinaryReferenceBomb", [] { return fixture("reference-bomb.bplist"); }, Expect::Refused,
     [](std::size_t size) {
         return parseLine(
             "binary property list refers to its values more often than it has bytes (" +
             std::to_string(size) + " bytes)");
     },
     nullptr},
    // Half a million keys weigh 2.1 million values: loaded.
    {"HalfMillionKeyOrder", [] { return manyKeysCatalog(kManyKeys / 2); }, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         const auto& keys = view.state().orderedKeys();
         ASSERT_EQ(keys.size(), kManyKeys / 2);
         EXPECT_EQ(keys.front(), "1.0.0");
         EXPECT_EQ(keys.back(), "1.499.999");
         EXPECT_EQ(view.state().selectedVersion(), "1.0.0");
         EXPECT_TRUE(view.selectedEntry());
         const auto& groups = view.state().orderedGroups();
         ASSERT_EQ(groups.size(), 500u);
         EXPECT_EQ(groups.front(), "1.99");  // by code point, not by number
         EXPECT_EQ(groups.back(), "1.0");
     }},
    // A million keys, each weighing three values for the app's copies of "order": over the bound.
    {"MillionKeyOrder", [] { return manyKeysCatalog(); }, Expect::Refused, overValueLimit, nullptr},
    // Over 65 536 objects: references and offsets three bytes wide.
    {"HundredThousandKeysBinary", [] { return testing::toBinaryPlist(manyKeysCatalog(100'000)); },
     Expect::Loaded, nullptr,
     [](const ContentView& view) {
         ASSERT_EQ(view.state().orderedKeys().size(), 100'000u);
         EXPECT_EQ(view.state().orderedKeys().back(), "1.99.999");
         EXPECT_EQ(view.state().orderedGroups().size(), 100u);
         EXPECT_TRUE(view.selectedEntry());
     }},
    // As many empty elements as the bound allows values: with the bytes weighed in, over it.
    {"ValueBombXml",
     [] {
         std::string values;
         for (std::size_t i = 0; i < kMaxPlistValues; ++i) {
             values += "<true/>";
         }
         return testing::catalogXml(
             "<array><string>1.0</string></array>",
             "<key>x</key><dict><key>y</key><array>" + values + "</array></dict>");
     },
     Expect::Refused, overValueLimit, nullptr},
    {"DuplicateKeysInOrder", [] { return fixture("duplicate-order.plist"); }, Expect::Loaded,
     nullptr,
     [](const ContentView& view) {
         EXPECT_EQ(keysOf(view), (std::vector<std::string>{"1.0.0", "1.0.0", "1.1.0", "1.0.0"}));
         EXPECT_EQ(view.state().orderedGroups(), (std::vector<std::string>{"1.1", "1.0"}));
     }},
    {"InvalidUtf8", [] { return fixture("invalid-utf8.plist"); }, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         // Kept byte for byte: the views decide how to show what is not UTF-8.
         EXPECT_EQ(keysOf(view), (std::vector<std::string>{"1.0.\xff", "1.1.0"}));
         EXPECT_EQ(view.state().orderedGroups(), (std::vector<std::string>{"1.1", "1.0"}));
         const auto entry = view.selectedEntry();
         ASSERT_TRUE(entry);
         EXPECT_EQ(textValue(*entry, keys::kVersion), "\xc3\x28 \xed\xa0\x80");
         EXPECT_EQ(detailsTexts(*entry).changelog, "\nChangelog\n\nfix \xff\xfe\n");
     }},
    {"EmbeddedNulBinary", [] { return fixture("embedded-nul.bplist"); }, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         // Text ends at a NUL byte, keys included, so the shortened key still finds its entry.
         EXPECT_EQ(keysOf(view), (std::vector<std::string>{"1.0.0", "2.0"}));
         const auto entry = view.selectedEntry();
         ASSERT_TRUE(entry);
         EXPECT_EQ(textValue(*entry, keys::kVersion), "1.0");
         EXPECT_EQ(textValue(*entry, keys::kLink), "https://dl.example.org/a");
         EXPECT_TRUE(entryFor(*view.state().plistData(), "2.0"));
     }},
    {"EmbeddedNulXml", [] { return fixture("embedded-nul.plist"); }, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         EXPECT_EQ(keysOf(view), (std::vector<std::string>{"1.0.0", "2.0"}));
         const auto entry = view.selectedEntry();
         ASSERT_TRUE(entry);
         EXPECT_EQ(textValue(*entry, keys::kVersion), "1.0");
     }},
    {"TenMegabyteChangelog", bigChangelogCatalog, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         const auto entry = view.selectedEntry();
         ASSERT_TRUE(entry);
         EXPECT_EQ(textValue(*entry, keys::kChangelog).size(), kChangelogBytes);
         EXPECT_EQ(detailsTexts(*entry).changelog.size(), kChangelogBytes + 13);
     }},
    {"KeysOfOnlyDots", [] { return fixture("only-dots.plist"); }, Expect::Loaded, nullptr,
     [](const ContentView& view) {
         EXPECT_EQ(keysOf(view), (std::vector<std::string>{".", "..", "...", "1..2"}));
         EXPECT_EQ(view.state().orderedGroups(), (std::vector<std::string>{"1.", "."}));
         EXPECT_EQ(view.state().selectedVersion(), ".");
         ASSERT_TRUE(view.selectedEntry());
         EXPECT_EQ(textValue(*view.selectedEntry(), keys::kVersion), "dot");
     }},
    {"RootIsAString", [] { return fixture("root-string.plist"); }, Expect::Dropped, nullptr,
     nullptr},
    {"EmptyBody", [] { return fixture("empty.plist"); }, Expect::Refused,
     [](std::size_t) { return parseLine("the body is empty"); }, nullptr},
};

// Each bad catalog, served by a real server on loopback, arrives through the sheet's refresh while
// the user is looking at a good catalog.
class BadCatalogs : public ::testing::TestWithParam<BadCatalog> {};

TEST_P(BadCatalogs, EndAsTheLoaderSays) {
    const BadCatalog& c = GetParam();
    LoopbackServer server;
    const std::string body = c.body();
    server.serve(testing::kCatalogPath, 200, body);
    LoadHarness harness(server.catalogUrl());

    const LoadHarness::Refresh refresh = harness.refresh();

    switch (c.expect) {
        case Expect::Refused:
            EXPECT_EQ(refresh.printed, c.line(body.size()));
            EXPECT_TRUE(harness.unchanged());
            break;
        case Expect::Dropped:
            EXPECT_EQ(refresh.printed, "");
            EXPECT_TRUE(harness.unchanged());
            break;
        case Expect::Loaded:
            EXPECT_EQ(refresh.printed, "");
            EXPECT_FALSE(harness.unchanged());
            c.check(harness.view());
            break;
    }
    if (c.expect != Expect::Loaded) {
        EXPECT_LE(refresh.heapAfter, refresh.heapBefore + kHeapSlack);
    }
    std::cerr << "[heap] " << c.name << " body=" << body.size() << " before=" << refresh.heapBefore
              << " after=" << refresh.heapAfter << "\n";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadCatalogs, ::testing::ValuesIn(kBadCatalogs),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
