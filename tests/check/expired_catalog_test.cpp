// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/expired_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/minisign_signer.h"

namespace orvalia {
namespace {

// Each expired catalog is told of once: a later expiry is another catalog.
TEST(ToldExpiryTest, RemembersTheLastExpiryToldOf) {
    const std::string dir = testing::makeTemporaryFolder();
    const ToldExpiryFile file(dir + "/orvalia-helper");
    EXPECT_FALSE(file.told(90000)) << "nothing told yet";
    ASSERT_EQ(file.record(90000), std::nullopt);
    EXPECT_TRUE(file.told(90000));
    // Telling of 90000 does not cover a different expiry such as 180000.
    EXPECT_FALSE(file.told(180000));
    ASSERT_EQ(file.record(180000), std::nullopt);
    // Recording 180000 replaces 90000, so only the last expiry recorded counts as told.
    EXPECT_FALSE(file.told(90000));
    // The file holds just the decimal expiry followed by one newline.
    EXPECT_EQ(testing::readFile(file.path()), "180000\n");
    // Each of these contents (no newline, leading zero, trailing space, a sign, too large a value)
    // must decode to nothing, so it never counts as told.
    for (const std::string& damaged :
         {std::string(""), std::string("180000"), std::string("0180000\n"),
          std::string("180000 \n"), std::string("-5\n"), std::string("253402300800\n"),
          std::string(64, '1') + "\n"}) {
        EXPECT_EQ(ToldExpiryFile::decode(damaged), std::nullopt) << damaged;
        testing::writeFile(file.path(), damaged);
        EXPECT_FALSE(file.told(180000)) << damaged;
    }
    // A lone zero with its newline still decodes, so the leading-zero rule does not reject zero
    // itself.
    EXPECT_EQ(ToldExpiryFile::decode("0\n"), 0u);
    // With an empty folder path nothing counts as told, and record returns a value rather than
    // nullopt.
    EXPECT_FALSE(ToldExpiryFile("").told(1));
    EXPECT_NE(ToldExpiryFile("").record(1), std::nullopt);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalia
