// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "device/pufunc.h"
#include "test_system_info.h"

namespace orvalia {
namespace {

using testing::setField;
using testing::TestSystemInfo;

// Type 12 names subtypes 6, 9 and 11 and falls back to "arm" for any other subtype, even negative
// ones. Type 16777228 gives "arm64" for each subtype tried here, and any other type, negative ones
// included, gives "Unknown".
TEST(ArchitectureName, MapsMachProcessorNumbers) {
    const struct {
        std::int32_t type;
        std::int32_t subtype;
        const char* name;
    } cases[] = {
        {12, 6, "armv6"},       {12, 9, "armv7"},  {12, 11, "armv7s"},     {12, 0, "arm"},
        {12, 10, "arm"},        {12, -1, "arm"},   {16777228, 0, "arm64"}, {16777228, 1, "arm64"},
        {16777228, 2, "arm64"}, {7, 3, "Unknown"}, {0, 0, "Unknown"},      {16777223, 3, "Unknown"},
        {-12, 6, "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(architectureName(c.type, c.subtype), c.name) << c.type << "/" << c.subtype;
    }
}

// reads shows the order of lookups: the type is read first, and when it fails the subtype is never
// asked for. Either number missing gives no architecture.
TEST(GetArch, NeedsBothProcessorNumbers) {
    const struct {
        const char* label;
        std::optional<std::int32_t> type;
        std::optional<std::int32_t> subtype;
        std::optional<std::string> arch;
        std::vector<std::string> reads;
    } cases[] = {
        {"arm64", 16777228, 0, "arm64", {"hw.cputype", "hw.cpusubtype"}},
        {"armv7s", 12, 11, "armv7s", {"hw.cputype", "hw.cpusubtype"}},
        {"type fails", std::nullopt, 0, std::nullopt, {"hw.cputype"}},
        {"subtype fails", 16777228, std::nullopt, std::nullopt, {"hw.cputype", "hw.cpusubtype"}},
    };
    for (const auto& c : cases) {
        // A fresh system for each case, so reads starts empty.
        TestSystemInfo system;
        system.integers = {{"hw.cputype", c.type}, {"hw.cpusubtype", c.subtype}};
        EXPECT_EQ(getArch(system), c.arch) << c.label;
        EXPECT_EQ(system.reads, c.reads) << c.label;
    }
}

// Zero bytes are skipped rather than ending the text, so "iPh\0one\0\0" + "14,2" gives
// "iPhone14,2". A byte above 127 becomes the two-byte UTF-8 form of the code point with that
// value, so 0xE9 gives C3 A9.
TEST(GetDeviceIdentifier, WalksTheMachineFieldSkippingZeroBytes) {
    const struct {
        const char* label;
        std::string field;
        std::string identifier;
    } cases[] = {
        {"eight bytes", "iPhone14", "iPhone14"},
        {"all zero", "", ""},
        {"zero bytes inside",
         std::string("iPh\0one\0\0"
                     "14,2",
                     13),
         "iPhone14,2"},
        {"full field", std::string(256, 'x'), std::string(256, 'x')},
        {"byte above 127", "A\xe9", "A\xc3\xa9"},
    };
    for (const auto& c : cases) {
        TestSystemInfo system;
        // The rest of the field keeps the record's existing bytes.
        setField(system.record, UnameRecord::kMachineOffset, c.field);
        // Neighbouring fields must not leak in.
        setField(system.record, 3 * UnameRecord::kFieldSize, std::string(256, 'v'));
        EXPECT_EQ(getDeviceIdentifier(system), c.identifier) << c.label;
    }
}

// The release is cut at its first zero byte. Bytes that are not valid UTF-8 become U+FFFD (EF BF
// BD): one for a truncated sequence ("\xe2\x82" + "x" gives one replacement, then "x"), and one
// per byte for a lead byte that is never valid, a surrogate, an overlong form or a value above
// U+10FFFF. F4 8F BF BF, the largest code point, is kept.
TEST(GetDarwinVersion, DecodesTheReleaseFieldUpToItsTerminator) {
    const std::string replacement = "\xef\xbf\xbd";
    const struct {
        const char* label;
        std::string field;
        std::string release;
    } cases[] = {
        {"plain", "21.6.0", "21.6.0"},
        {"first byte zero",
         std::string("\0"
                     "21.6.0",
                     7),
         ""},
        {"stops at the first zero", std::string("21.6.0\0junk", 11), "21.6.0"},
        {"no zero in 256 bytes", std::string(256, '7'), std::string(256, '7')},
        {"well-formed UTF-8", "r\xc3\xa9l\xe2\x82\xac\xf0\x9f\x98\x80",
         "r\xc3\xa9l\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"stray continuation",
         "a\x80"
         "b",
         "a" + replacement + "b"},
        {"lead byte never valid", "\xc0\xaf\xff", replacement + replacement + replacement},
        {"truncated three-byte",
         "\xe2\x82"
         "x",
         replacement + "x"},
        {"truncated at the end", "x\xf0\x9f\x98", "x" + replacement},
        {"surrogate", "\xed\xa0\x80", replacement + replacement + replacement},
        {"overlong three-byte", "\xe0\x80\xaf", replacement + replacement + replacement},
        {"above U+10FFFF", "\xf4\x90\x80\x80",
         replacement + replacement + replacement + replacement},
        {"largest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        TestSystemInfo system;
        setField(system.record, UnameRecord::kReleaseOffset, c.field);
        // With 256 non-zero bytes in the release field, the 'v' bytes after it must still not be
        // appended.
        setField(system.record, 3 * UnameRecord::kFieldSize, std::string(256, 'v'));
        EXPECT_EQ(getDarwinVersion(system), std::optional<std::string>(c.release)) << c.label;
    }
}

// Version and uptime come straight from the SystemInfo calls, unchanged.
TEST(SystemProbes, PassThePlatformsVersionAndUptimeOn) {
    TestSystemInfo system;
    system.version = "15.7.1";
    system.uptime = 12345.678;
    EXPECT_EQ(getiOSVersion(system), "15.7.1");
    EXPECT_DOUBLE_EQ(systemUptimeInSeconds(system), 12345.678);
}

// Checks against the live machine: whether getArch gives a value must match whether
// machProcessorNumbers knows the uname machine name.
TEST(SystemProbes, ReadThisMachine) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(getDeviceIdentifier(), names.machine);
    EXPECT_EQ(getDarwinVersion(), std::optional<std::string>(names.release));
    const auto numbers = machProcessorNumbers(names.machine);
    EXPECT_EQ(getArch().has_value(), numbers.has_value());
    EXPECT_FALSE(getiOSVersion().empty());
    EXPECT_GT(systemUptimeInSeconds(), 0.0);
}

}  // namespace
}  // namespace orvalia
