// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/install_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/minisign_signer.h"
#include "support/rollout_fixtures.h"

namespace orvalia {
namespace {

TEST(InstallIdTest, IsDrawnOnceAndKeptForThisUserAlone) {
    const std::string dir = testing::makeTemporaryFolder();
    const InstallIdFile file(dir + "/orvalia-helper");
    std::string error;
    const std::optional<InstallId> first = file.readOrDraw(&error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(file.readOrDraw(&error), first) << "drawn once";
    EXPECT_EQ(InstallIdFile(dir + "/orvalia-helper").readOrDraw(&error), first);
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::readFile(file.path()), InstallIdFile::encode(*first));
    EXPECT_EQ(InstallIdFile::decode(InstallIdFile::encode(testing::kCountingInstallId)),
              testing::kCountingInstallId);
    EXPECT_EQ(InstallIdFile::encode(testing::kCountingInstallId),
              "000102030405060708090a0b0c0d0e0f\n");

    // A damaged file is drawn anew; what does not read back is never an id.
    for (const std::string& damaged :
         {std::string(""), std::string("000102030405060708090a0b0c0d0e0f"),
          std::string("000102030405060708090A0B0C0D0E0F\n"),
          std::string("000102030405060708090a0b0c0d0e\n"),
          std::string("000102030405060708090a0b0c0d0e0f\n\n"),
          std::string("zz0102030405060708090a0b0c0d0e0f\n"), std::string(4096, '0')}) {
        EXPECT_EQ(InstallIdFile::decode(damaged), std::nullopt) << damaged;
        testing::writeFile(file.path(), damaged);
        const std::optional<InstallId> again = file.readOrDraw(&error);
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(InstallIdFile::decode(testing::readFile(file.path())), again);
    }
    // Two draws are not the same id.
    EXPECT_NE(InstallIdFile::draw(), InstallIdFile::draw());

    // No state folder, or a folder in the file's place: no id, and why.
    EXPECT_FALSE(InstallIdFile("").readOrDraw(&error));
    EXPECT_EQ(error, "no state folder (neither XDG_STATE_HOME nor a home folder is set)");
    std::filesystem::create_directories(dir + "/blocked/install-id");
    error.clear();
    EXPECT_FALSE(InstallIdFile(dir + "/blocked").readOrDraw(&error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalia
