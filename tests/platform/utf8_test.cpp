// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvalia {
namespace {

TEST(ValidUtf8, KeepsWellFormedTextByteForByte) {
    const std::string text = "\uFFFD\U0010FFFF\u00E9\x7F\x01";
    EXPECT_EQ(validUtf8(text), text);
    EXPECT_EQ(validUtf8("\xC0\xAF\xF5\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace orvalia
