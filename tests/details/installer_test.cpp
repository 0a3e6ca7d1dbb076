// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "details/installer.h"
#include "details/update_check.h"
#include "entry_builder.h"
#include "platform/forwarding_url_opener.h"
#include "platform/recording_url_handler.h"
#include "platform/url_opener.h"

namespace orvalia {
namespace {

using testing::EntryValue;
using testing::ForwardingUrlOpener;
using testing::makeEntry;
using testing::RecordingUrlHandler;
using Delivery = RecordingUrlHandler::Delivery;

// Set in main before any test runs. It points at a local that outlives RUN_ALL_TESTS, and the
// fixture dereferences it in every test.
const RecordingUrlHandler* handler = nullptr;

// The desktop has a handler for the installer's scheme.
class InstallerHandOff : public ::testing::Test {
protected:
    // Drops deliveries left by an earlier test, so each test counts only its own.
    void SetUp() override { handler->clear(); }

    std::unique_ptr<UrlOpener> desktop = makeDesktopUrlOpener();
    ForwardingUrlOpener opener{*desktop};
};

TEST_F(InstallerHandOff, InstallHandsTheEntrysLinkToTheInstaller) {
    // The scratch folder receives the files the shell link would create if the request ever went
    // through a shell.
    const std::string scratch = handler->scratch().string();
    // A shell would run each of these; the installer must get them as plain text.
    const std::string shellLink = "https://dl.example.org/o.ipa?a=$(touch$IFS" + scratch +
                                  "/substitution);touch$IFS" + scratch + "/semicolon&&touch$IFS" +
                                  scratch + "/and";
    const struct {
        const char* label;
        CatalogEntry entry;
        std::string request;
    } cases[] = {
        {"plain link", makeEntry({{"link", std::string("https://dl.example.org/o.ipa")}}),
         "apple-magnifier://install?url=https://dl.example.org/o.ipa"},
        {"plain http, scheme in capitals",
         makeEntry({{"link", std::string("HTTP://dl.example.org/o.ipa")}}),
         "apple-magnifier://install?url=HTTP://dl.example.org/o.ipa"},
        {"link with its own query",
         makeEntry({{"link", std::string("https://dl.example.org/o.ipa?v=1.2&arch=arm64#x")}}),
         "apple-magnifier://install?url=https://dl.example.org/o.ipa?v=1.2&arch=arm64#x"},
        {"link with shell metacharacters", makeEntry({{"link", shellLink}}),
         "apple-magnifier://install?url=" + shellLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset per case, so each case's single request and delivery are checked on their own.
        handler->clear();
        opener.opened.clear();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(openCustomURL(c.entry, opener), HandOff::HandedOver);
        // Waits until one delivery has arrived instead of reading the handler's record at once.
        const auto deliveries = handler->waitForDeliveries(1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(opener.opened, std::vector<std::string>{c.request});
        EXPECT_EQ(deliveries, (std::vector<Delivery>{{1, c.request}}));
    }
    // Checked after all cases: any command substitution, semicolon or && that a shell had run
    // would have left a file here.
    for (const char* name : {"substitution", "semicolon", "and"}) {
        EXPECT_FALSE(std::filesystem::exists(handler->scratch() / name)) << name;
    }
}

// Two presses of the same entry must give two identical deliveries, not one merged delivery.
TEST_F(InstallerHandOff, EachPressIsOneHandOff) {
    const CatalogEntry entry = makeEntry({{"link", std::string("https://dl.example.org/o.ipa")}});
    openCustomURL(entry, opener);
    openCustomURL(entry, opener);

    const Delivery expected{1, "apple-magnifier://install?url=https://dl.example.org/o.ipa"};
    EXPECT_EQ(handler->waitForDeliveries(2), (std::vector<Delivery>{expected, expected}));
}

// The entry's own link is ignored: only helperfirmwarelink is handed over.
TEST_F(InstallerHandOff, HelperHandOffTakesOnlyTheHelperLink) {
    const struct {
        const char* label;
        CatalogEntry entry;
        std::string request;
    } cases[] = {
        {"helper link",
         makeEntry({{"link", std::string("https://dl.example.org/app.ipa")},
                    {"helperfirmwarelink", std::string("https://dl.example.org/helper.ipa")}}),
         "apple-magnifier://install?url=https://dl.example.org/helper.ipa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        handler->clear();
        openCustomURLHelper(c.entry, opener);
        EXPECT_EQ(handler->waitForDeliveries(1), (std::vector<Delivery>{{1, c.request}}));
    }
}

// What the URL parser rejects, and every link that is not an absolute http or https URL (the
// same cases orvalia-catalog reports as link-rejected and link-not-absolute), reach no installer
// and print nothing.
TEST_F(InstallerHandOff, ALinkThatMayNotBeHandedOverEndsSilently) {
    // The list covers a non-text value, empty text, relative links, non-http schemes, the
    // installer's own request, and malformed or missing authorities.
    const std::vector<EntryValue> links = {
        std::string("a b"),
        std::string("a\nb"),
        std::string("a\"b"),
        std::string("a`b"),
        std::string("a{b}"),
        std::string("abc"),
        std::string(),
        std::int64_t{7},
        std::string("relative/o.ipa"),
        std::string("/o.ipa"),
        std::string("//dl.example.org/o.ipa"),
        std::string("file:///etc/passwd"),
        std::string("javascript:alert(1)"),
        std::string("data:text/plain,hi"),
        std::string("mailto:publisher@example.org"),
        std::string("ftp://dl.example.org/o.ipa"),
        std::string("apple-magnifier://install?url=https://dl.example.org/o.ipa"),
        std::string("https:o.ipa"),
        std::string("https:/dl.example.org/o.ipa"),
        std::string("https:///dl.example.org/o.ipa"),
        std::string("https://:443/o.ipa"),
    };
    for (const EntryValue& link : links) {
        SCOPED_TRACE(::testing::PrintToString(link));
        // Only queried is cleared per link. opened is never cleared, so any open along the way
        // stays visible in the check below.
        opener.queried.clear();
        ::testing::internal::CaptureStdout();
        openCustomURL(makeEntry({{"link", link}}), opener);
        openCustomURLHelper(makeEntry({{"helperfirmwarelink", link}}), opener);
        // An entry with no link at all must also end silently.
        openCustomURL(makeEntry({}), opener);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(opener.queried.empty());
        EXPECT_TRUE(opener.opened.empty());
    }
    // Nothing arrived late either: a link handed over after them is the first delivery.
    openCustomURL(makeEntry({{"link", std::string("https://dl.example.org/o.ipa")}}), opener);
    EXPECT_EQ(
        handler->waitForDeliveries(1),
        (std::vector<Delivery>{{1, "apple-magnifier://install?url=https://dl.example.org/o.ipa"}}));
}

// With a handler present, acceptUpdate hands over helperfirmwarelink and prints only the delete
// line.
TEST_F(InstallerHandOff, YesHandsOverTheHelperAndThenSaysSo) {
    ::testing::internal::CaptureStdout();
    acceptUpdate(makeEntry({{"helperfirmwarelink", std::string("https://h.example/helper.ipa")}}),
                 opener);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Delete button pressed\n");
    EXPECT_EQ(
        handler->waitForDeliveries(1),
        (std::vector<Delivery>{{1, "apple-magnifier://install?url=https://h.example/helper.ipa"}}));
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any GIO call: GIO reads the desktop's handlers once per process.
    const orvalia::testing::RecordingUrlHandler handler({"apple-magnifier"});
    // Publishes the handler to the fixtures through the global pointer before any test runs.
    orvalia::handler = &handler;
    return RUN_ALL_TESTS();
}
