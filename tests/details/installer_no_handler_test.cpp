// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "details/installer.h"
#include "details/update_check.h"
#include "entry_builder.h"
#include "platform/forwarding_url_opener.h"
#include "platform/recording_url_handler.h"
#include "platform/url_opener.h"

namespace orvalia {
namespace {

using testing::ForwardingUrlOpener;
using testing::makeEntry;

// The desktop handles web links but nothing handles the installer's scheme.
class NoInstaller : public ::testing::Test {
protected:
    std::unique_ptr<UrlOpener> desktop = makeDesktopUrlOpener();
    // The forwarder passes calls to the real desktop opener and keeps lists of what was queried
    // and what was opened, which the tests read.
    ForwardingUrlOpener opener{*desktop};
    CatalogEntry entry =
        makeEntry({{"link", std::string("https://dl.example.org/o.ipa")},
                   {"helperfirmwarelink", std::string("https://h.example/h.ipa")}});
};

// Each press queries once and prints one line. Because the query finds no handler, nothing is
// opened: after two presses there are two queries and two lines.
TEST_F(NoInstaller, InstallSaysSoOncePerPressAndOpensNothing) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(openCustomURL(entry, opener), HandOff::NoInstaller);
    EXPECT_EQ(openCustomURL(entry, opener), HandOff::NoInstaller);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot open orvalia:// URL\nCannot open orvalia:// URL\n");
    EXPECT_EQ(opener.queried.size(), 2u);
    EXPECT_TRUE(opener.opened.empty());
}

// The missing-installer line must come before the delete line.
TEST_F(NoInstaller, YesSaysSoBeforeTheDeleteLine) {
    ::testing::internal::CaptureStdout();
    acceptUpdate(entry, opener);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Cannot open orvalia:// URL\nDelete button pressed\n");
    EXPECT_TRUE(opener.opened.empty());
}

// The link "a b" is refused before any handler lookup, so it returns NotInstallable without
// printing or querying anything.
TEST_F(NoInstaller, ARejectedRequestStaysSilent) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(openCustomURL(makeEntry({{"link", std::string("a b")}}), opener),
              HandOff::NotInstallable);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(opener.queried.empty());
}

}  // namespace
}  // namespace orvalia

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any GIO call: GIO reads the desktop's handlers once per process.
    const orvalia::testing::RecordingUrlHandler handler({"https"});
    return RUN_ALL_TESTS();
}
