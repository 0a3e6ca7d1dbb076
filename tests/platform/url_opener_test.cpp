// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/recording_url_handler.h"
#include "platform/url_opener.h"

namespace orvalia {
namespace {

using testing::RecordingUrlHandler;
using Delivery = RecordingUrlHandler::Delivery;

const RecordingUrlHandler* handler = nullptr;

class DesktopUrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { handler->clear(); }

    std::unique_ptr<UrlOpener> opener = makeDesktopUrlOpener();
};

TEST_F(DesktopUrlOpenerTest, CanOpenOnlyWhatARegisteredHandlerTakes) {
    const struct {
        std::string url;
        bool canOpen;
    } cases[] = {
        {"apple-magnifier://install?url=abc", true},
        {"orvalia-test:anything", true},
        {"https://example.org/", false},
        {"mailto:someone@example.org", false},
        {"no scheme at all", false},
        {"", false},
        {std::string("apple-magnifier://install\0?url=abc", 34), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opener->canOpenURL(c.url), c.canOpen) << c.url;
    }
}

// Whatever the URL holds, the handler gets it as its one argument and no shell reads it.
TEST_F(DesktopUrlOpenerTest, HandsTheUrlOverAsOneArgumentByteForByte) {
    const std::string scratch = handler->scratch().string();
    const std::string url = "orvalia-test:a b;touch " + scratch + "/semicolon && touch " + scratch +
                            "/and $(touch " + scratch + "/substitution) `touch " + scratch +
                            "/backtick` 'single' \"double\" \\ %u %f\ttab\nline";
    opener->open(url);

    const auto deliveries = handler->waitForDeliveries(1);
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{1, url}}));
    for (const char* name : {"semicolon", "and", "substitution", "backtick"}) {
        EXPECT_FALSE(std::filesystem::exists(handler->scratch() / name)) << name;
    }
}

TEST_F(DesktopUrlOpenerTest, EachOpenLaunchesTheHandlerOnce) {
    opener->open("apple-magnifier://install?url=first");
    opener->open("apple-magnifier://install?url=first");

    const auto deliveries = handler->waitForDeliveries(2);
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{1, "apple-magnifier://install?url=first"},
                                                 {1, "apple-magnifier://install?url=first"}}));
}

TEST_F(DesktopUrlOpenerTest, OpenWithoutAHandlerLaunchesNothing) {
    opener->open("https://example.org/");
    opener->open("no scheme at all");
    // Nothing was there to launch, so once a later launch has arrived the inbox holds it alone.
    opener->open("orvalia-test:after");

    const auto deliveries = handler->waitForDeliveries(1);
    EXPECT_EQ(deliveries, (std::vector<Delivery>{{1, "orvalia-test:after"}}));
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any GIO call: GIO reads the desktop's handlers once per process.
    const orvalia::testing::RecordingUrlHandler handler({"apple-magnifier", "orvalia-test"});
    orvalia::handler = &handler;
    return RUN_ALL_TESTS();
}
