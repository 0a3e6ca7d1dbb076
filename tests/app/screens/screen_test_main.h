// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace orvalia::testing {

// Runs the tests inside a Qt GUI application; listing the tests needs no display. `prepare`
// runs once the application exists, for what needs one (translations, for instance).
inline int runScreenTests(int argc, char** argv, const std::function<void()>& prepare = {}) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QGuiApplication> app;
    if (!listing) {
        app = std::make_unique<QGuiApplication>(argc, argv);
        if (prepare) {
            prepare();
        }
    }
    return RUN_ALL_TESTS();
}

// The same with $XDG_CACHE_HOME, $XDG_CONFIG_HOME and $XDG_STATE_HOME in a private folder,
// removed afterwards: the tests' catalogs, settings and signing times never reach the user's own.
inline int runScreenTestsWithPrivateFolders(int argc, char** argv, const char* folderName,
                                            const std::function<void()>& prepare = {}) {
    std::string folder =
        (std::filesystem::temp_directory_path() / (std::string(folderName) + "-XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) {
        return 1;
    }
    for (const auto& [variable, name] : {std::pair{"XDG_CACHE_HOME", "cache"},
                                         {"XDG_CONFIG_HOME", "config"},
                                         {"XDG_STATE_HOME", "state"}}) {
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::filesystem::create_directory(path);
        ::setenv(variable, path.c_str(), 1);
    }
    const int status = runScreenTests(argc, argv, prepare);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}

}  // namespace orvalia::testing
