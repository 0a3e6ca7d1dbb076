// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <functional>
#include <memory>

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

}  // namespace orvalia::testing
