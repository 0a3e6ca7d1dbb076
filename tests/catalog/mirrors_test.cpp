// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/mirrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace orvalia {
namespace {

TEST(MirrorAddress, OnlyAnHttpsFolderWithAHostIsTried) {
    const struct {
        std::string address;
        std::string fault;  // a part of the reason; empty: tried
    } cases[] = {
        {"https://mirror.example.org/orvalia/", ""},
        {"HTTPS://Mirror.Example.org", ""},
        {"https://127.0.0.1:8443/o", ""},
        {"https://[::1]:8443/orvalia/", ""},
        {"https://m.example.org/a%20b/~x/", ""},
        {"http://mirror.example.org/orvalia/", "is not an https:// address"},
        {"//mirror.example.org/orvalia/", "is not an https:// address"},
        {"mirror.example.org", "is not an https:// address"},
        {"https://", "has no host"},
        {"https:///orvalia/", "has no host"},
        {"https://user:secret@mirror.example.org/", "names a user"},
        {"https://mirror.example.org/vs.plist?x=1", "query or a fragment"},
        {"https://mirror.example.org/#top", "query or a fragment"},
        {"https://mirror.example.org/or valia/", "a blank, a control character"},
        {"https://mirror.example.org/\x7f", "a blank, a control character"},
        {"https://mirr\xc3\xb6r.example.org/", "outside ASCII"},
        {"https://mirror.example.org:0/", "has no valid port"},
        {"https://mirror.example.org:65536/", "has no valid port"},
        {"https://mirror.example.org:/", "has no valid port"},
        {"https://-mirror.example.org/", "has no valid host"},
        {"https://[::1/", "has no valid host"},
        {"https://mirror.example.org/%zz/", "no escape"},
        {"https://mirror.example.org/a\"b/", "which an address may not hold"},
        {"https://m.example.org/" + std::string(kMaxMirrorAddressBytes, 'a'), "longer than 2048"},
        // Fetched from as a folder, "/" and all.
        {"https://m.example.org/" + std::string(kMaxMirrorAddressBytes - 23, 'a'), ""},
        {"https://m.example.org/" + std::string(kMaxMirrorAddressBytes - 22, 'a'),
         "longer than 2048 bytes with the \"/\" at its end"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> fault = mirrorAddressFault(c.address);
        if (c.fault.empty()) {
            EXPECT_FALSE(fault) << c.address << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.address;
            EXPECT_NE(fault->find(c.fault), std::string::npos) << c.address << ": " << *fault;
        }
    }
}

Catalog catalogWith(const std::string& mirrors) {
    const std::string xml = testing::catalogXml("<array/>", mirrors);
    return *readCatalog(std::span<const char>(xml)).catalog;
}

std::string arrayOf(const std::vector<std::string>& items) {
    std::string xml = "<key>mirrors</key><array>";
    for (const std::string& item : items) {
        xml += item;
    }
    return xml + "</array>";
}

TEST(CatalogMirrors, AreReadInOrderAndEachEntryPassedOverIsALine) {
    std::vector<std::string> seventeen;
    std::vector<std::string> sixteen;
    for (int i = 1; i <= 17; ++i) {
        seventeen.push_back("<string>https://m" + std::to_string(i) + ".example/</string>");
        if (i <= 16) {
            sixteen.push_back("https://m" + std::to_string(i) + ".example/");
        }
    }
    const struct {
        const char* name;
        std::string entries;
        std::vector<std::string> folders;
        std::vector<std::string> lines;  // a part of each line, in order
    } cases[] = {
        {"no key", "", {}, {}},
        {"an empty list", arrayOf({}), {}, {}},
        {"two folders",
         arrayOf(
             {"<string>https://a.example/orvalia</string>", "<string>https://b.example/</string>"}),
         {"https://a.example/orvalia/", "https://b.example/"},
         {}},
        {"not an array",
         "<key>mirrors</key><string>https://a.example/</string>",
         {},
         {"Ignoring a catalog mirror: \"mirrors\" is not an array of addresses"}},
        {"entries that are no address",
         arrayOf({"<integer>1</integer>", "<string>http://a.example/</string>",
                  "<string>https://b.example/</string>",
                  "<string>https://c.example/\xc3\xb6</string>"}),
         {"https://b.example/"},
         {"Ignoring a catalog mirror: entry 1 of \"mirrors\" is not a string",
          "Ignoring a catalog mirror: entry 2 of \"mirrors\", \"http://a.example/\", is not an "
          "https:// address",
          "entry 4 of \"mirrors\", \"https://c.example/\\xc3\\xb6\", holds a blank"}},
        {"more than may be tried",
         arrayOf(seventeen),
         sixteen,
         {"entry 17 of \"mirrors\" and those after it: at most 16"}},
    };
    for (const auto& c : cases) {
        const MirrorReading reading = readMirrors(catalogWith(c.entries));
        EXPECT_EQ(reading.folders, c.folders) << c.name;
        ASSERT_EQ(reading.ignored.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_NE(reading.ignored[i].find(c.lines[i]), std::string::npos)
                << c.name << ": " << reading.ignored[i];
        }
    }
}

TEST(CatalogMirrors, TheBuildsHostComesFirstThenTheKeptListThenTheBuildsOwnEachOnce) {
    const std::string own = "https://catalog.example.org/orvalia/vs.plist";
    const std::vector<std::string> kept = {
        "https://a.example/o/", "https://CATALOG.example.org/orvalia/", "https://b.example/"};
    const std::vector<std::string> builtIn = {"https://B.example/", "https://c.example/"};
    const std::vector<CatalogAddress> sources = sourcesInForce(own, kept, builtIn);
    std::vector<std::string> urls;
    for (const CatalogAddress& source : sources) {
        urls.push_back(source.catalogUrl);
    }
    EXPECT_EQ(urls, (std::vector<std::string>{own, "https://a.example/o/vs.plist",
                                              "https://b.example/vs.plist",
                                              "https://c.example/vs.plist"}));
    EXPECT_FALSE(sources.front().isMirror());
    EXPECT_EQ(sources[1].mirror, "https://a.example/o/");

    EXPECT_EQ(sourcesInForce(own, {}, {}).size(), 1U);
    EXPECT_EQ(parseMirrorList(" https://a.example/o;https://b.example\thttp://no/ "),
              (std::vector<std::string>{"https://a.example/o/", "https://b.example/"}));
}

}  // namespace
}  // namespace orvalia
