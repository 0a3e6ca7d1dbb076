// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "device/pufunc.h"

namespace orvalia {
namespace {

namespace fs = std::filesystem;

// A fresh temporary folder per test, removed afterwards.
class FileProbes : public ::testing::Test {
protected:
    // mkdtemp swaps the trailing XXXXXX in place for a unique suffix and creates the folder, so
    // pattern then holds the real path; a null return stops the test before root is set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvalia-probes-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }

    void TearDown() override {
        // Removal errors go into this code instead of throwing, so a tree that can't be fully
        // removed doesn't fail the teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Creates every missing parent and accepts a folder that already exists, so several tests can
    // add entries under the same folder.
    fs::path folder(const fs::path& relative) const {
        fs::create_directories(root / relative);
        return root / relative;
    }

    // Writes one byte so the path is a regular file; the temporary stream closes at the end of the
    // statement. The parent is not created here, so callers make it first, as "none/a.txt" after
    // folder("none").
    fs::path file(const fs::path& relative) const {
        std::ofstream(root / relative) << "x";
        return root / relative;
    }

    // Returns whatever the action printed to standard output, so tests can check that a probe
    // stayed silent ("") or printed exactly one line.
    static std::string capture(const std::function<void()>& action) {
        ::testing::internal::CaptureStdout();
        action();
        return ::testing::internal::GetCapturedStdout();
    }

    fs::path root;
};

// Neither the regular file nor the dot file counts, so the one subfolder gives its name.
TEST_F(FileProbes, SingleFolderIsFoundAmongFiles) {
    folder("dir/only");
    file("dir/a.txt");
    file("dir/.hidden");
    std::optional<std::string> name;
    // The name is assigned inside the lambda so the same call can be checked both for silence and
    // for its result.
    EXPECT_EQ(capture([&] { name = getFolderNameIfSingleFolder((root / "dir").string()); }), "");
    EXPECT_EQ(name, "only");
    // A trailing slash on the directory joins the same way.
    EXPECT_EQ(getFolderNameIfSingleFolder((root / "dir").string() + "/"), "only");
}

TEST_F(FileProbes, TwoFoldersOrNoneGiveNoName) {
    folder("two/a");
    folder("two/b");
    folder("none");
    file("none/a.txt");
    EXPECT_EQ(getFolderNameIfSingleFolder((root / "two").string()), std::nullopt);
    EXPECT_EQ(getFolderNameIfSingleFolder((root / "none").string()), std::nullopt);
}

// The result "link" shows that a link to a folder is counted and that the dangling link is not,
// since two counted entries would give no name.
TEST_F(FileProbes, SymbolicLinkToAFolderCountsAsAFolder) {
    const fs::path target = folder("target");
    folder("dir");
    fs::create_directory_symlink(target, root / "dir/link");
    fs::create_symlink(root / "missing", root / "dir/dangling");
    EXPECT_EQ(getFolderNameIfSingleFolder((root / "dir").string()), "link");
    EXPECT_TRUE(folderExists((root / "dir/link").string()));
    EXPECT_FALSE(folderExists((root / "dir/dangling").string()));
}

TEST_F(FileProbes, UnlistableDirectoryPrintsAnErrorLine) {
    const std::string missing = (root / "missing").string();
    const std::string notADirectory = file("plain").string();
    for (const std::string& path : {missing, notADirectory}) {
        // Starts as "unset" so a call that never assigned would still fail the nullopt check.
        std::optional<std::string> name = "unset";
        const std::string output = capture([&] { name = getFolderNameIfSingleFolder(path); });
        EXPECT_EQ(name, std::nullopt) << path;
        EXPECT_TRUE(output.starts_with("Error: ")) << output;
        // The only newline is the last character, so the error is a single line.
        EXPECT_TRUE(output.ends_with("\n") && output.find('\n') == output.size() - 1) << output;
    }
}

// Only the lower-case hyphenated container qualifies: braces, a missing hyphen, a non-UUID name
// and a container without the bundle are all passed over. The differing last digit (D, E, F) shows
// which one won, and the result comes back upper-cased.
TEST_F(FileProbes, AppUuidIsTheContainerHoldingTheBundle) {
    folder("containers/not-a-uuid/Orvalia.app");
    folder("containers/11111111-2222-3333-4444-555555555555/Other.app");
    folder("containers/0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d/Orvalia.app");
    folder("containers/{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5E}/Orvalia.app");
    folder("containers/0A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5F/Orvalia.app");
    std::optional<std::string> uuid;
    EXPECT_EQ(capture([&] { uuid = getAppUUID("Orvalia.app", (root / "containers").string()); }),
              "");
    EXPECT_EQ(uuid, "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
}

TEST_F(FileProbes, AppUuidIsAbsentWithoutAQualifyingContainer) {
    folder("containers/not-a-uuid/Orvalia.app");
    folder("containers/11111111-2222-3333-4444-555555555555/Other.app");
    // A regular file named like a UUID is not a container.
    file("containers/22222222-2222-3333-4444-555555555555");
    EXPECT_EQ(getAppUUID("Orvalia.app", (root / "containers").string()), std::nullopt);

    std::optional<std::string> uuid = "unset";
    const std::string output =
        capture([&] { uuid = getAppUUID("Orvalia.app", (root / "missing").string()); });
    EXPECT_EQ(uuid, std::nullopt);
    EXPECT_TRUE(output.starts_with("Error: ")) << output;
}

// The bundle entry only has to exist; here it is a file, not a folder.
TEST_F(FileProbes, AppUuidAcceptsABundleThatIsAFile) {
    folder("containers/abcdefab-cdef-abcd-efab-cdefabcdefab");
    file("containers/abcdefab-cdef-abcd-efab-cdefabcdefab/Orvalia.app");
    EXPECT_EQ(getAppUUID("Orvalia.app", (root / "containers").string()),
              "ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEFAB");
}

TEST_F(FileProbes, CreateFolderReportsWhetherAFolderStandsThere) {
    const std::string existing = folder("existing").string();
    const std::string deep = (root / "a/b/c").string();
    const std::string onFile = file("plain").string();
    const std::string underFile = (root / "plain/below").string();
    // created means a folder stands at the path after the call, whether it was made or was already
    // there.
    const struct {
        std::string path;
        bool created;
    } cases[] = {{existing, true}, {deep, true}, {onFile, false}, {underFile, false}};
    for (const auto& c : cases) {
        // Preset to the opposite of the expected value, so a call that never assigned would fail.
        bool created = !c.created;
        EXPECT_EQ(capture([&] { created = createFolder(c.path); }), "") << c.path;
        EXPECT_EQ(created, c.created) << c.path;
        EXPECT_EQ(folderExists(c.path), c.created) << c.path;
    }
    // The failed call must leave the file in place rather than replace it with a folder.
    EXPECT_TRUE(fs::is_regular_file(onFile));
}

TEST_F(FileProbes, FolderExistsOnlyForFolders) {
    EXPECT_TRUE(folderExists(folder("dir").string()));
    EXPECT_FALSE(folderExists(file("plain").string()));
    EXPECT_FALSE(folderExists((root / "missing").string()));
    // An empty path is not a folder.
    EXPECT_FALSE(folderExists(""));
}

TEST(AppPath, IsTheMainAppBesideThisBundle) {
    // The app path is the bundle's parent plus "Orvalia.app"; a trailing slash on the bundle
    // doesn't change the parent, and a bundle at "/" gives "/Orvalia.app".
    const struct {
        const char* bundle;
        const char* path;
    } cases[] = {
        {"/x/y/z.app", "/x/y/Orvalia.app"},
        {"/x/y/z.app/", "/x/y/Orvalia.app"},
        {"/z.app", "/Orvalia.app"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appPathBeside(c.bundle), c.path) << c.bundle;
    }
    // This program's bundle is the folder that holds it.
    const fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(appPath(), (bundle.parent_path() / "Orvalia.app").string());
}

// Only file number 0 gives true. An absent number prints one line. A read error prints only its
// own line with the error text appended, not the absent-number line as well.
TEST(MountPoint, TrueOnlyForFileNumberZero) {
    const struct {
        const char* label;
        std::optional<std::uint64_t> number;
        const char* error;  // null: the attributes were read
        bool result;
        std::string output;
    } cases[] = {
        {"number 0", 0, nullptr, true, ""},
        {"number 2", 2, nullptr, false, ""},
        {"largest number", UINT64_MAX, nullptr, false, ""},
        {"no number", std::nullopt, nullptr, false,
         "Couldn't retrieve system file number for the volume.\n"},
        {"unreadable", std::nullopt, "No such file or directory", false,
         "Error checking mount point: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        FileSystemAttributes attributes;
        attributes.systemFileNumber = c.number;
        if (c.error != nullptr) {
            attributes.error = c.error;
        }
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(isMountPointMountedReadWrite(attributes), c.result) << c.label;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.label;
    }
}

// The combined output is just the missing path's error line, so the first call on the fresh folder
// printed nothing.
TEST_F(FileProbes, MountPointAsksTheRealFileSystem) {
    ::testing::internal::CaptureStdout();
    // A folder made just now never has the file number 0.
    EXPECT_FALSE(isMountPointMountedReadWrite(root.string()));
    EXPECT_FALSE(isMountPointMountedReadWrite((root / "missing").string()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error checking mount point: No such file or directory\n");
}

}  // namespace
}  // namespace orvalia
