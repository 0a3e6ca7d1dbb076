// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/grouping.h"
#include "catalog/loader.h"
#include "checker/catalog_check.h"
#include "checker/machine_reports.h"
#include "checker/text_report.h"
#include "details/installer.h"
#include "support/fixtures.h"

namespace orvalia::checker {
namespace {

using Outcome = CatalogReport::Outcome;

// Reads the sample catalog from the folder that the ORVALIA_SAMPLES macro names. The table uses it
// in XML form and, converted, in binary form.
std::string sampleCatalog() {
    return testing::readFile(std::string(ORVALIA_SAMPLES) + "/vs.plist");
}

// Reads a named file from the ORVALIA_FIXTURES folder, such as the HTML page, the JSON body and
// the broken catalog of the table.
std::string fixture(const std::string& name) {
    return testing::readFile(std::string(ORVALIA_FIXTURES) + "/" + name);
}

// An entry in XML: a complete build under `key`, with `changes` replacing the raw XML value of
// the keys it names; an empty value leaves the key out.
std::string entryXml(const std::string& key,
                     const std::map<std::string, std::string>& changes = {}) {
    // The defaults give a complete build whose version and link both carry the key. An entry in
    // changes replaces a default or adds a key, and an empty string drops it. Because values is a
    // std::map, the keys come out in alphabetical order, not the order written here.
    std::map<std::string, std::string> values = {
        {"version", "<string>" + key + "</string>"},
        {"changelog", "<string>Fixes</string>"},
        {"downloadSize", "<string>40 MB</string>"},
        {"link", "<string>https://downloads.example.org/" + key + ".tipa</string>"},
        {"helperver", "<string>3</string>"},
        {"helperfirmwarelink", "<string>https://downloads.example.org/helper.tipa</string>"},
    };
    for (const auto& [name, value] : changes) {
        values[name] = value;
    }
    // The key is written raw, so a character reference in it such as &#x2066; reaches the parser
    // as a reference and is decoded there.
    std::string xml = "<key>" + key + "</key><dict>";
    for (const auto& [name, value] : values) {
        // Only an empty replacement leaves a key out. "<string></string>" is not empty here, so it
        // gives the key an empty string, as the helper-link case relies on.
        if (!value.empty()) {
            xml += "<key>" + name + "</key>" + value;
        }
    }
    return xml + "</dict>";
}

// Wraps the keys as the array of strings that the catalog's order holds, with no escaping, so keys
// may carry character references too.
std::string orderXml(const std::vector<std::string>& keys) {
    std::string xml = "<array>";
    for (const std::string& key : keys) {
        xml += "<string>" + key + "</string>";
    }
    return xml + "</array>";
}

// Entry 7.1.0 gives "rollout" twice, and the top level gives 7.2.0 twice.
std::string keysGivenTwice() {
    // Both rollouts go just before the entry's closing </dict>, whose length is subtracted from
    // the end. The table expects only duplicate-dict-key for them, with no rollout-not-percent.
    std::string entry = entryXml("7.1.0");
    entry.insert(entry.size() - std::string("</dict>").size(),
                 "<key>rollout</key><string>0</string><key>rollout</key><string>100</string>");
    return testing::catalogXml(orderXml({"7.1.0", "7.2.0"}),
                               entry + entryXml("7.2.0") + entryXml("7.2.0"));
}

// A finding as the table compares it: the message is left out, and key is nullopt for findings
// about the document as a whole.
struct Expected {
    Severity severity;
    std::string code;
    std::optional<std::string> key;

    bool operator==(const Expected&) const = default;
};

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

// gtest calls this to print Expected values in failure messages, so a mismatch shows severity,
// code and key.
void PrintTo(const Expected& expected, std::ostream* out) {
    *out << (expected.severity == E ? "error " : "warning ") << expected.code << " ["
         << expected.key.value_or("(document)") << "]";
}

// One catalog of the table. body is a function, so large or derived bodies are built only when a
// test runs. findings follow the order the report gives them.
struct Case {
    std::string name;
    std::function<std::string()> body;
    Outcome outcome;
    std::vector<Expected> findings;
};

const std::vector<Case>& cases() {
    // A function-local static, built on first use and shared by every test that loops over
    // cases().
    static const std::vector<Case> table = {
        {"sample catalog", sampleCatalog, Outcome::Loaded, {}},
        {"sample catalog, binary form",
         [] { return testing::toBinaryPlist(sampleCatalog()); },
         Outcome::Loaded,
         {}},
        {"HTML error page",
         [] { return fixture("error-page.html"); },
         Outcome::NotPropertyList,
         {{E, "body-html", std::nullopt}}},
        {"empty body",
         [] { return std::string(); },
         Outcome::NotPropertyList,
         {{E, "body-empty", std::nullopt}}},
        {"JSON",
         [] { return fixture("catalog.json"); },
         Outcome::NotPropertyList,
         {{E, "body-json", std::nullopt}}},
        {"binary cut short",
         [] {
             // Half of the binary form ends the plist midway, which is reported as body-not-plist,
             // like the XML cut after 600 characters.
             const std::string binary = testing::toBinaryPlist(sampleCatalog());
             return binary.substr(0, binary.size() / 2);
         },
         Outcome::NotPropertyList,
         {{E, "body-not-plist", std::nullopt}}},
        {"XML cut short",
         [] { return sampleCatalog().substr(0, 600); },
         Outcome::NotPropertyList,
         {{E, "body-not-plist", std::nullopt}}},
        {"more values than the app takes",
         [] {
             // Three million <true/> values in one array make a well-formed body that is still
             // refused for its size, reported as body-over-limit.
             std::string values;
             for (int i = 0; i < 3'000'000; ++i) {
                 values += "<true/>";
             }
             return testing::catalogXml(
                 "<array><string>1.0.0</string></array>",
                 "<key>x</key><dict><key>y</key><array>" + values + "</array></dict>");
         },
         Outcome::NotPropertyList,
         {{E, "body-over-limit", std::nullopt}}},
        {"root is an array",
         [] { return std::string("<plist version=\"1.0\"><array/></plist>"); },
         Outcome::RootNotDictionary,
         {{E, "root-not-dictionary", std::nullopt}}},
        {"no order",
         [] { return testing::catalogXml("", entryXml("1.0.0")); },
         Outcome::NoOrder,
         {{E, "order-missing", "order"}}},
        {"order is a dictionary",
         [] { return testing::catalogXml("<dict/>", entryXml("1.0.0")); },
         Outcome::NoOrder,
         {{E, "order-not-array", "order"}}},
        {"order holds a number",
         [] {
             // One number in the order makes the whole order unusable, so the outcome is NoOrder.
             // An empty order, by contrast, still loads with warnings.
             return testing::catalogXml("<array><string>1.0.0</string><integer>2</integer></array>",
                                        entryXml("1.0.0"));
         },
         Outcome::NoOrder,
         {{E, "order-not-strings", "order"}}},
        {"order is empty",
         [] { return testing::catalogXml("<array/>", entryXml("1.0.0")); },
         Outcome::Loaded,
         {{W, "order-empty", "order"}, {W, "unreachable-entry", "1.0.0"}}},
        {"broken fixture",
         [] { return fixture("broken.plist"); },
         Outcome::Loaded,
         {
             {W, "duplicate-key", "1.2.0"},
             {W, "helperver-not-string", "1.2.0"},
             {E, "link-rejected", "1.2.0"},
             {W, "nightly-case", "1.2.0-Nightly"},
             {W, "odd-group-name", ".5"},
             {W, "link-not-https", ".5"},
             {W, "odd-group-name", "1..2"},
             {E, "link-not-absolute", "1..2"},
             {W, "no-group", "beta"},
             {W, "helperver-not-decimal", "beta"},
             {W, "link-splits-request", "beta"},
             {E, "link-missing", "beta"},  // the alert offers the helper: an error
             {W, "text-not-string", "1.1.0"},
             {E, "link-rejected", "1.1.0"},
             {E, "entry-missing", "1.0.0"},
             {W, "no-group", "notes"},
             {E, "entry-missing", "notes"},
             {W, "link-splits-request", "1.3.0-nightly"},
             {W, "link-missing", "1.3.0-nightly"},  // no alert for this build: a warning
             {W, "unreachable-entry", "0.9.0"},
             {W, "stray-value", "updated"},
         }},
        {"texts and helper version missing",
         [] {
             // The empty replacements drop changelog, downloadSize and helperver. That gives one
             // text-missing for each of the two texts, then helperver-missing.
             return testing::catalogXml(
                 orderXml({"2.0.0"}),
                 entryXml("2.0.0", {{"changelog", ""}, {"downloadSize", ""}, {"helperver", ""}}));
         },
         Outcome::Loaded,
         {{W, "text-missing", "2.0.0"},
          {W, "text-missing", "2.0.0"},
          {W, "helperver-missing", "2.0.0"}}},
        {"changelog over 1 MB",
         [] {
             // At 1024 * 1024 + 1 characters, the changelog is one character over 1 MB and gives
             // changelog-too-long.
             const std::string changelog(std::size_t{1024} * 1024 + 1, 'x');
             return testing::catalogXml(
                 orderXml({"2.0.0"}),
                 entryXml("2.0.0", {{"changelog", "<string>" + changelog + "</string>"}}));
         },
         Outcome::Loaded,
         {{W, "changelog-too-long", "2.0.0"}}},
        // What the notification would drop or change: bytes that are no UTF-8, controls, bidi
        // controls, and line ends in a text of one line. A changelog keeps its line ends, every
        // one that the notification ends a line at (NEL, vertical tab and form feed too).
        {"texts that do not show as written",
         [] {
             // The seven findings trace as follows. 2.0.0 has a 0xFF byte in its version and ESC
             // in its changelog. 2.1.0 has U+200F in its version and U+2028 in its one-line size,
             // while its changelog's U+2028, U+2029, CR LF and tab give nothing. 2.2.0 is flagged
             // once, for the NEL in its version. The U+2066 in the key 2.3.0 gives two, and the
             // link is replaced so that the character stays out of it.
             return testing::catalogXml(
                 orderXml({"2.0.0", "2.1.0", "2.2.0", "2.3.0&#x2066;"}),
                 entryXml("2.0.0", {{"version", "<string>2.0.0\xFF</string>"},
                                    {"changelog", "<string>Fixes&#x1B;[31m</string>"}}) +
                     entryXml("2.1.0", {{"version", "<string>2.1&#x200F;.0</string>"},
                                        {"downloadSize", "<string>40&#x2028;MB</string>"},
                                        {"changelog",
                                         "<string>A&#x2028;B&#x2029;C&#13;&#10;D&#9;E</string>"}}) +
                     entryXml("2.2.0", {{"changelog", "<string>A&#x85;B&#11;C&#12;D</string>"},
                                        {"version", "<string>2.2&#x85;0</string>"}}) +
                     entryXml("2.3.0&#x2066;",
                              {{"link", "<string>https://downloads.example.org/o.tipa</string>"}}));
         },
         Outcome::Loaded,
         {{W, "text-not-utf8", "2.0.0"},
          {W, "text-control", "2.0.0"},
          {W, "text-control", "2.1.0"},
          {W, "text-control", "2.1.0"},
          {W, "text-control", "2.2.0"},
          {W, "text-control", "2.3.0\u2066"},
          {W, "text-control", "2.3.0\u2066"}}},
        {"keys of dots and an empty key",
         [] {
             // A key of dots only gives odd-group-name, and the empty key gives no-group; both are
             // warnings, not errors.
             return testing::catalogXml(orderXml({"...", ""}), entryXml("...") + entryXml(""));
         },
         Outcome::Loaded,
         {{W, "odd-group-name", "..."}, {W, "no-group", ""}}},
        {"helper link that the offered update needs",
         [] {
             // helperver 2 with an empty helper link makes link-missing an error, as for beta in
             // the broken fixture. The space in the build's link gives link-rejected.
             return testing::catalogXml(
                 orderXml({"1.0.0"}),
                 entryXml("1.0.0", {{"helperver", "<string>2</string>"},
                                    {"helperfirmwarelink", "<string></string>"},
                                    {"link", "<string>https://x.example.org/a b</string>"}}));
         },
         Outcome::Loaded,
         {{E, "link-rejected", "1.0.0"}, {E, "link-missing", "1.0.0"}}},
        // The links the app never hands to the installer (its table in installer_test.cpp).
        {"links that are no absolute http or https URL",
         [] {
             // Every link is refused with link-not-absolute except the upper-case HTTP scheme,
             // which only draws a warning that it is not https.
             const std::vector<std::pair<std::string, std::string>> links = {
                 {"1.0.0", "file:///etc/passwd"},
                 {"1.0.1", "javascript:alert(1)"},
                 {"1.0.2", "data:text/plain,hi"},
                 {"1.0.3", "mailto:publisher@example.org"},
                 {"1.0.4", "//dl.example.org/o.ipa"},
                 {"1.0.5", "relative/o.ipa"},
                 {"1.0.6", "/o.ipa"},
                 {"1.0.7", "ftp://dl.example.org/o.ipa"},
                 {"1.0.8", "https:o.ipa"},
                 {"1.0.9", "HTTP://dl.example.org/o.ipa"},
                 {"1.0.10", "https:///dl.example.org/o.ipa"},
                 {"1.0.11", "https:/dl.example.org/o.ipa"},
             };
             // The order follows the vector, so the expected findings come out in the same order.
             std::vector<std::string> order;
             std::string entries;
             for (const auto& [key, link] : links) {
                 order.push_back(key);
                 entries += entryXml(key, {{"link", "<string>" + link + "</string>"}});
             }
             return testing::catalogXml(orderXml(order), entries);
         },
         Outcome::Loaded,
         {{E, "link-not-absolute", "1.0.0"},
          {E, "link-not-absolute", "1.0.1"},
          {E, "link-not-absolute", "1.0.2"},
          {E, "link-not-absolute", "1.0.3"},
          {E, "link-not-absolute", "1.0.4"},
          {E, "link-not-absolute", "1.0.5"},
          {E, "link-not-absolute", "1.0.6"},
          {E, "link-not-absolute", "1.0.7"},
          {E, "link-not-absolute", "1.0.8"},
          {W, "link-not-https", "1.0.9"},
          {E, "link-not-absolute", "1.0.10"},
          {E, "link-not-absolute", "1.0.11"}}},
        // The background check's keys: a "rollout" it cannot read holds the build, a
        // "critical" other than "true" marks nothing.
        {"rollout and critical",
         [] {
             // Of the rollouts, only 0 and 100 pass; 10%, an integer, 0.5, 101 and an empty string
             // are errors. Of the criticals, true and false pass, while yes, the plist boolean and
             // True are warnings, so 2.0.10 gets one finding of each kind.
             const std::vector<std::pair<std::string, std::map<std::string, std::string>>> builds =
                 {
                     {"2.0.0", {{"rollout", "<string>0</string>"}}},
                     {"2.0.1", {{"rollout", "<string>100</string>"}}},
                     {"2.0.2", {{"rollout", "<string>10%</string>"}}},
                     {"2.0.3", {{"rollout", "<integer>10</integer>"}}},
                     {"2.0.4", {{"rollout", "<string>0.5</string>"}}},
                     {"2.0.5", {{"rollout", "<string>101</string>"}}},
                     {"2.0.6", {{"critical", "<string>true</string>"}}},
                     {"2.0.7", {{"critical", "<string>false</string>"}}},
                     {"2.0.8", {{"critical", "<string>yes</string>"}}},
                     {"2.0.9", {{"critical", "<true/>"}}},
                     {"2.0.10",
                      {{"rollout", "<string></string>"}, {"critical", "<string>True</string>"}}},
                 };
             std::vector<std::string> order;
             std::string entries;
             for (const auto& [key, changes] : builds) {
                 order.push_back(key);
                 entries += entryXml(key, changes);
             }
             return testing::catalogXml(orderXml(order), entries);
         },
         Outcome::Loaded,
         {{E, "rollout-not-percent", "2.0.2"},
          {E, "rollout-not-percent", "2.0.3"},
          {E, "rollout-not-percent", "2.0.4"},
          {E, "rollout-not-percent", "2.0.5"},
          {W, "critical-not-boolean", "2.0.8"},
          {W, "critical-not-boolean", "2.0.9"},
          {E, "rollout-not-percent", "2.0.10"},
          {W, "critical-not-boolean", "2.0.10"}}},
        // A critical build is told to every install whatever its rollout.
        {"critical and staged or held",
         [] {
             // All four builds are critical, and only the rollout of 100 draws no
             // critical-ignores-rollout. For 10%, rollout-not-percent is reported first.
             const std::string critical = "<string>true</string>";
             return testing::catalogXml(
                 orderXml({"2.1.0", "2.1.1", "2.1.2", "2.1.3"}),
                 entryXml("2.1.0", {{"critical", critical}, {"rollout", "<string>10</string>"}}) +
                     entryXml("2.1.1",
                              {{"critical", critical}, {"rollout", "<string>0</string>"}}) +
                     entryXml("2.1.2",
                              {{"critical", critical}, {"rollout", "<string>100</string>"}}) +
                     entryXml("2.1.3",
                              {{"critical", critical}, {"rollout", "<string>10%</string>"}}));
         },
         Outcome::Loaded,
         {{W, "critical-ignores-rollout", "2.1.0"},
          {W, "critical-ignores-rollout", "2.1.1"},
          {E, "rollout-not-percent", "2.1.3"},
          {W, "critical-ignores-rollout", "2.1.3"}}},
        // A key given twice, in an entry or at the top level: the error names it, and a
        // "rollout" given twice is no unreadable "rollout" besides.
        {"keys given twice",
         [] { return keysGivenTwice(); },
         Outcome::Loaded,
         {{E, "duplicate-dict-key", "7.1.0"}, {E, "duplicate-dict-key", "7.2.0"}}},
        {"keys given twice, binary form",
         [] {
             // The duplicates start as distinct names in the XML, rollouT and 7.2.Z, and are
             // changed in the binary. The helper renames rollouT, and replace overwrites the first
             // 7.2.Z found. Both names keep five bytes, so no offset in the binary moves.
             std::string binary = testing::toBinaryPlistRenaming(
                 testing::catalogXml(orderXml({"7.1.0", "7.2.0"}),
                                     entryXml("7.1.0", {{"rollout", "<string>0</string>"},
                                                        {"rollouT", "<string>100</string>"}}) +
                                         entryXml("7.2.0") + entryXml("7.2.Z")),
                 "rollouT", "rollout");
             binary.replace(binary.find("7.2.Z"), 5, "7.2.0");
             return binary;
         },
         Outcome::Loaded,
         {{E, "duplicate-dict-key", "7.1.0"}, {E, "duplicate-dict-key", "7.2.0"}}},
        // The places a build with keys tries after its host: those it cannot use are passed
        // over, a folder named again is asked once, and the key is no stray value.
        {"mirrors",
         [] {
             // Tracing the array: the first mirror is usable. The http one and the integer give
             // mirror-not-https. The upper-case host without its slash names the first folder
             // again and gives mirror-duplicate. catalog.example.org/orvalia is the host folder
             // that FindingsOfEachCatalog passes, giving mirror-is-host. The one with a query
             // gives mirror-not-https.
             return testing::catalogXml(orderXml({"2.0.0"}),
                                        entryXml("2.0.0") +
                                            "<key>mirrors</key><array>"
                                            "<string>https://a.example.org/orvalia/</string>"
                                            "<string>http://b.example.org/orvalia/</string>"
                                            "<integer>3</integer>"
                                            "<string>https://A.example.org/orvalia</string>"
                                            "<string>https://catalog.example.org/orvalia</string>"
                                            "<string>https://c.example.org/o?x=1</string>"
                                            "</array>");
         },
         Outcome::Loaded,
         {{E, "mirror-not-https", "mirrors"},
          {E, "mirror-not-https", "mirrors"},
          {W, "mirror-duplicate", "mirrors"},
          {W, "mirror-is-host", "mirrors"},
          {E, "mirror-not-https", "mirrors"}}},
        {"mirrors that are no list",
         [] {
             // A single string under mirrors, instead of an array, is an error of its own.
             return testing::catalogXml(
                 orderXml({"2.0.0"}),
                 entryXml("2.0.0") + "<key>mirrors</key><string>https://a.example.org/</string>");
         },
         Outcome::Loaded,
         {{E, "mirrors-not-array", "mirrors"}}},
        {"more mirrors than the app tries",
         [] {
             // Seventeen mirrors give a single mirrors-over-limit finding for the key, not one
             // finding per extra mirror.
             std::string mirrors = "<key>mirrors</key><array>";
             for (int i = 1; i <= 17; ++i) {
                 mirrors += "<string>https://m" + std::to_string(i) + ".example.org/</string>";
             }
             return testing::catalogXml(orderXml({"2.0.0"}),
                                        entryXml("2.0.0") + mirrors + "</array>");
         },
         Outcome::Loaded,
         {{E, "mirrors-over-limit", "mirrors"}}},
    };
    return table;
}

// Drops each finding's message so that the rest can be compared with the table; the messages are
// checked separately.
std::vector<Expected> found(const CatalogReport& report) {
    std::vector<Expected> findings;
    for (const Finding& finding : report.findings) {
        findings.push_back({finding.severity, finding.code, finding.key});
    }
    return findings;
}

// What the app itself prints when this body arrives.
std::string appOutput(const std::string& body) {
    ::testing::internal::CaptureStdout();
    // Hands the body over as a download with no error, as the app receives it, and returns what
    // was printed to stdout.
    readDownload(HttpResult{body, std::nullopt});
    return ::testing::internal::GetCapturedStdout();
}

TEST(CatalogCheckTest, FindingsOfEachCatalog) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string body = c.body();
        // The host folder given here is what lets the mirrors case report mirror-is-host.
        const CatalogReport report = checkCatalog(
            body, {.allBuilds = true, .hostFolders = {"https://catalog.example.org/orvalia/"}});
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(found(report), c.findings);
        // Every message must be non-empty and fit on one line.
        for (const Finding& finding : report.findings) {
            EXPECT_FALSE(finding.message.empty()) << finding.code;
            EXPECT_EQ(finding.message.find('\n'), std::string::npos) << finding.code;
        }
        // The tool quotes the app's own line, and only where the app prints one.
        EXPECT_EQ(report.appLine ? *report.appLine + "\n" : "", appOutput(body));
    }
}

// The sheet and the details the tool reports are those the app's own rules give, for every
// catalog of the table.
TEST(CatalogCheckTest, ReportedScreenAgreesWithTheAppsRules) {
    for (const Case& c : cases()) {
        // Only catalogs that load have groups and builds to compare.
        if (c.outcome != Outcome::Loaded) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string body = c.body();
        const CatalogReport report = checkCatalog(body, {.allBuilds = true});
        // readCatalog is the app's own reading, and the report must agree with it.
        const CatalogReading reading = readCatalog(body);
        ASSERT_TRUE(reading.catalog);
        EXPECT_EQ(report.order, reading.order);

        std::vector<std::string> names;
        for (const ReleaseGroup& group : report.releaseGroups) {
            names.push_back(group.name);
            // A group's builds are recomputed as the keys of the order that isReleaseMember puts
            // in that group, kept in order.
            std::vector<std::string> members;
            std::ranges::copy_if(
                reading.order, std::back_inserter(members),
                [&](const std::string& key) { return isReleaseMember(key, group.name); });
            EXPECT_EQ(group.builds, members) << group.name;
        }
        EXPECT_EQ(names, releaseGroupNames(reading.order));
        // The nightly builds, likewise, are the keys of the order that isNightly accepts, in
        // order.
        std::vector<std::string> nightly;
        std::ranges::copy_if(reading.order, std::back_inserter(nightly), isNightly);
        EXPECT_EQ(report.nightlyBuilds, nightly);

        for (const BuildDetails& build : report.builds) {
            const auto entry = entryFor(*reading.catalog, build.key);
            EXPECT_EQ(build.hasEntry, entry.has_value()) << build.key;
            if (entry) {
                // Whether each link would be handed to the installer must match isHandedOver
                // applied to the entry's raw link texts.
                EXPECT_EQ(build.installRequestAccepted,
                          isHandedOver(textValue(*entry, keys::kLink)))
                    << build.key;
                EXPECT_EQ(build.helperRequestAccepted,
                          isHandedOver(textValue(*entry, keys::kHelperFirmwareLink)))
                    << build.key;
            }
        }
    }
}

TEST(CatalogCheckTest, SampleCatalogAsTheAppShowsIt) {
    // Without allBuilds the report holds one build, the selected 2.1.1, with its texts as the app
    // shows them.
    const CatalogReport first = checkCatalog(sampleCatalog());
    ASSERT_EQ(first.builds.size(), 1u);
    const BuildDetails& selected = first.builds.front();
    EXPECT_EQ(selected.key, "2.1.1");
    EXPECT_EQ(selected.title, "Orvalia 2.1.1");
    EXPECT_EQ(selected.changelog,
              "\nChangelog\n\n- Faster start-up on older devices\n- Fixed a crash when the library "
              "was empty\n- Updated translations\n");
    EXPECT_EQ(selected.size, "Download Size: 48 MB");
    EXPECT_FALSE(selected.updateAlert);
    EXPECT_EQ(selected.installRequest,
              "apple-magnifier://install?url=https://downloads.orvalia.invalid/orvalia/2.1.1/"
              "Orvalia.tipa");
    EXPECT_TRUE(selected.installRequestAccepted);

    const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"2.1", {"2.1.1", "2.1.0"}}, {"2.0", {"2.0.5", "2.0.4"}}, {"1.9", {"1.9.2"}}};
    ASSERT_EQ(first.releaseGroups.size(), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(first.releaseGroups[i].name, groups[i].first);
        EXPECT_EQ(first.releaseGroups[i].builds, groups[i].second);
    }
    EXPECT_EQ(first.nightlyBuilds,
              (std::vector<std::string>{"2.2.0-nightly-14", "2.1.2-nightly-3"}));
    // Every key of the order falls in a release group or in the nightly list.
    EXPECT_TRUE(first.listedNowhere.empty());

    // Every build: 1.9.2 announces the older helper, so its panel would offer the update.
    const CatalogReport all = checkCatalog(sampleCatalog(), {.allBuilds = true});
    ASSERT_EQ(all.builds.size(), 7u);
    // Finds the build by key through a projection onto BuildDetails::key.
    const auto older = std::ranges::find(all.builds, "1.9.2", &BuildDetails::key);
    ASSERT_NE(older, all.builds.end());
    EXPECT_TRUE(older->updateAlert);
    EXPECT_EQ(older->announcedHelperVersion, "2");
    EXPECT_EQ(older->helperRequest,
              "apple-magnifier://install?url=https://downloads.orvalia.invalid/helper/2/"
              "OrvaliaHelper.tipa");
}

TEST(CatalogCheckTest, FailedDownloads) {
    // A failed download has no body. The app line is kFetchErrorLine followed by the error, and
    // the exit status is 2.
    const CatalogReport failed = checkDownload({std::nullopt, "Could not resolve host: x"});
    EXPECT_EQ(failed.outcome, Outcome::Unreadable);
    EXPECT_EQ(failed.appLine, std::string(kFetchErrorLine) + "Could not resolve host: x");
    EXPECT_EQ(exitStatus(failed), 2);

    // The app ends silently when neither a body nor an error arrives.
    const CatalogReport silent = checkDownload({std::nullopt, std::nullopt});
    // With neither a body nor an error the outcome is still unreadable with status 2, but there is
    // no app line to quote.
    EXPECT_EQ(silent.outcome, Outcome::Unreadable);
    EXPECT_FALSE(silent.appLine);
    EXPECT_EQ(exitStatus(silent), 2);
}

TEST(CatalogCheckTest, ExitStatus) {
    // An empty order loads with warnings only, so it fails only in strict mode. An empty body is
    // an error and fails either way.
    const std::string warningsOnly = testing::catalogXml("<array/>");
    const struct {
        std::string body;
        bool strict;
        int status;
    } table[] = {
        {sampleCatalog(), false, 0}, {sampleCatalog(), true, 0}, {warningsOnly, false, 0},
        {warningsOnly, true, 1},     {std::string(), false, 1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(exitStatus(checkCatalog(row.body), row.strict), row.status)
            << row.body.size() << " bytes, strict " << row.strict;
    }
}

TEST(ReportOutputTest, PrintableEscapesWhatCouldHarmATerminal) {
    const std::pair<std::string, std::string> table[] = {
        {"2.1.0", "2.1.0"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\x1B[2Jb", "a\\x1B[2Jb"},
        {"one\ntwo\tthree\r", "one\\ntwo\\tthree\\r"},
        {"\x7F", "\\x7F"},
        {"\xC2\x9B"
         "31m",
         "\\u{9B}31m"},
        {"abc\xE2\x80\xAE"
         "cba",
         "abc\\u{202E}cba"},
        {"bad\xFF\xC3", "bad\\xFF\\xC3"},
    };
    for (const auto& [input, expected] : table) {
        EXPECT_EQ(printable(input), expected);
    }
}

TEST(ReportOutputTest, CatalogTextNeverEscapesItsLine) {
    // The key and texts hold ESC sequences, an OSC title sequence ended by BEL, and CR LF.
    const std::string body = testing::catalogXml(
        orderXml({"1.0&#27;[31m.0", "x&#10;y"}),
        entryXml("1.0&#27;[31m.0", {{"version", "<string>&#27;]0;title&#7;</string>"},
                                    {"changelog", "<string>line&#13;&#10;next&#27;[2J</string>"}}));
    const CatalogReport report = checkCatalog(body, {.allBuilds = true});
    ASSERT_EQ(report.outcome, Outcome::Loaded);
    for (const bool colour : {false, true}) {
        // No line may hold a newline, BEL, an OSC start or the catalog's own sequences. ESC as
        // such is ruled out only without colour.
        for (const std::string& line : textReport(report, {.colour = colour, .allBuilds = true})) {
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            EXPECT_EQ(line.find('\a'), std::string::npos) << line;
            EXPECT_EQ(line.find("\x1B]"), std::string::npos) << line;
            EXPECT_EQ(line.find("\x1B[31m"), std::string::npos) << line;
            EXPECT_EQ(line.find("\x1B[2J"), std::string::npos) << line;
            if (!colour) {
                EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
            }
        }
    }
    const std::vector<std::string> lines = textReport(report, {});
    // The version shows on one line with ESC and BEL escaped. The changelog is split at CR LF, and
    // its first line is just "line".
    EXPECT_NE(std::ranges::find(lines, "    | Orvalia \\x1B]0;title\\x07"), lines.end());
    EXPECT_NE(std::ranges::find(lines, "    | line"), lines.end());
}

TEST(ReportOutputTest, JsonOfTextThatIsNotUtf8) {
    const std::string body = testing::catalogXml(
        orderXml({"1.0.0"}), entryXml("1.0.0", {{"version", "<string>bad \xFF byte</string>"}}));
    const CatalogReport report = checkCatalog(body);
    ASSERT_EQ(report.outcome, Outcome::Loaded);
    // nlohmann::json::parse throws on text that is not UTF-8, so the report must replace the 0xFF
    // byte; the title shows U+FFFD in its place.
    const auto document = nlohmann::json::parse(jsonReport(report));
    EXPECT_EQ(document["builds"][0]["title"], "Orvalia bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace orvalia::checker
