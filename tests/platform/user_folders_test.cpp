// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace orvalia {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    // The old value is kept before the change so that the destructor restores it; a variable that
    // was unset before the scope is unset again after it.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copies are deleted so that each saved value is restored exactly once.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is not owned; the string literals the tests pass outlive every scope.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(UserFolders, EachFolderFollowsItsVariableThenTheHomeFolder) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Expected whenever HOME is missing or relative, as the last two cases show.
    const std::string database = user->pw_dir;

    struct Folder {
        const char* variable;
        std::function<std::string()> lookup;
        std::string underHome;
    };
    // Each entry joins a variable and its lookup with the part appended to the home folder
    // whenever the variable is not used.
    const Folder folders[] = {
        {"XDG_CACHE_HOME", userCacheDirectory, "/.cache"},
        {"XDG_STATE_HOME", userStateDirectory, "/.local/state"},
        {"XDG_CONFIG_HOME", userConfigDirectory, "/.config"},
    };
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::optional<std::string> home;
        // The final expected value is this plus the folder's underHome part: with no
        // XDG_CACHE_HOME and HOME "/home/someone" it is "/home/someone/.cache", while an absolute
        // "/srv/folder" is taken with nothing appended.
        std::string expected;  // before the default's own part, where that applies
        bool underHome;
    };
    const Case cases[] = {
        {"absolute variable", "/srv/folder", "/home/someone", "/srv/folder", false},
        {"relative variable, ignored", "relative/folder", "/home/someone", "/home/someone", true},
        {"no variable", std::nullopt, "/home/someone", "/home/someone", true},
        {"empty variable", "", "/home/someone", "/home/someone", true},
        {"no HOME: the user database", std::nullopt, std::nullopt, database, true},
        {"relative HOME: the user database", std::nullopt, "home", database, true},
    };
    for (const Folder& folder : folders) {
        for (const Case& c : cases) {
            // Both variables are set anew for every pair and restored when the iteration ends,
            // HOME first because it was declared last.
            const ScopedVariable variable(folder.variable, c.variable);
            const ScopedVariable home("HOME", c.home);
            const std::string expected = c.expected + (c.underHome ? folder.underHome : "");
            EXPECT_EQ(folder.lookup(), expected) << folder.variable << ", " << c.name;
            // appFolder appends "/orvalia-helper" to the folder the lookup gives.
            EXPECT_EQ(appFolder(folder.lookup()), expected + "/orvalia-helper")
                << folder.variable << ", " << c.name;
        }
    }
    // An empty folder, the result when none can be found, stays empty rather than becoming a
    // relative "/orvalia-helper".
    EXPECT_EQ(appFolder(""), "") << "no folder, no app folder inside it";
    // The one wording of every line about a file that has no folder to be kept in.
    EXPECT_EQ(noCacheFolderReason(),
              "no cache folder (neither XDG_CACHE_HOME nor a home folder is set)");
    // Both reasons name the variable and the home folder, the two sources each lookup tries.
    EXPECT_EQ(noStateFolderReason(),
              "no state folder (neither XDG_STATE_HOME nor a home folder is set)");
}

}  // namespace
}  // namespace orvalia
