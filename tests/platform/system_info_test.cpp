// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstring>
#include <string>

#include "platform/system_info.h"

namespace orvalia {
namespace {

// Known machines without Mach numbers still yield a value, -1 for both type and subtype, whereas
// an empty name yields none at all.
TEST(MachProcessorNumbers, NamesTheProcessorsWithMachNumbers) {
    const struct {
        const char* machine;
        std::optional<std::pair<std::int32_t, std::int32_t>> numbers;
    } cases[] = {
        {"aarch64", {{0x0100000C, 0}}}, {"arm64", {{0x0100000C, 0}}}, {"armv7l", {{12, 9}}},
        {"armv7", {{12, 9}}},           {"armv7s", {{12, 11}}},       {"armv6l", {{12, 6}}},
        {"x86_64", {{0x01000007, 3}}},  {"i386", {{7, 3}}},           {"i686", {{7, 3}}},
        {"riscv64", {{-1, -1}}},        {"ppc64le", {{-1, -1}}},      {"s390x", {{-1, -1}}},
        {"armv8l", {{12, 0}}},          {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto numbers = machProcessorNumbers(c.machine);
        // ASSERT ends the test at the first mismatch in presence, so the dereferences below never
        // touch an empty optional.
        ASSERT_EQ(numbers.has_value(), c.numbers.has_value()) << c.machine;
        if (numbers) {
            EXPECT_EQ(numbers->type, c.numbers->first) << c.machine;
            EXPECT_EQ(numbers->subtype, c.numbers->second) << c.machine;
        }
    }
}

// strnlen stops at kFieldSize, so a field filled to its end with no NUL still ends inside that
// field; a field holding "Linux" followed by zeros gives "Linux".
std::string fieldText(const UnameRecord& record, std::size_t offset) {
    const auto* start = reinterpret_cast<const char*>(record.bytes.data() + offset);
    return std::string(start, strnlen(start, UnameRecord::kFieldSize));
}

TEST(HostSystemInfo, FillsTheRecordFromUname) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const UnameRecord record = hostSystemInfo().uname();

    // The fields are compared in utsname order (sysname, nodename, release, version, machine),
    // with version read at three field widths in.
    EXPECT_EQ(fieldText(record, 0), names.sysname);
    EXPECT_EQ(fieldText(record, UnameRecord::kFieldSize), names.nodename);
    EXPECT_EQ(fieldText(record, UnameRecord::kReleaseOffset), names.release);
    EXPECT_EQ(fieldText(record, 3 * UnameRecord::kFieldSize), names.version);
    EXPECT_EQ(fieldText(record, UnameRecord::kMachineOffset), names.machine);
    // Past each field's text the record stays zero.
    for (std::size_t field = 0; field < 5; ++field) {
        const std::size_t offset = field * UnameRecord::kFieldSize;
        for (std::size_t at = offset + fieldText(record, offset).size();
             at < offset + UnameRecord::kFieldSize; ++at) {
            ASSERT_EQ(record.bytes[at], 0) << "field " << field << " byte " << at;
        }
    }
}

TEST(HostSystemInfo, ProcessorNumbersFollowTheMachineName) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const auto expected = machProcessorNumbers(names.machine);
    // Both values must exist exactly when machProcessorNumbers has an answer for the host's
    // machine name, and must then match it.
    const auto type = hostSystemInfo().sysctlInt32("hw.cputype");
    const auto subtype = hostSystemInfo().sysctlInt32("hw.cpusubtype");
    ASSERT_EQ(type.has_value(), expected.has_value());
    ASSERT_EQ(subtype.has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(*type, expected->type);
        EXPECT_EQ(*subtype, expected->subtype);
    }
    // A sysctl name other than these two gives no value.
    EXPECT_FALSE(hostSystemInfo().sysctlInt32("hw.ncpu"));
}

TEST(HostSystemInfo, ReportsAVersionAndAGrowingUptime) {
    EXPECT_FALSE(hostSystemInfo().systemVersion().empty());
    // The uptime is read twice in a row: it must be positive and must not go backwards.
    const double first = hostSystemInfo().systemUptime();
    const double second = hostSystemInfo().systemUptime();
    EXPECT_GT(first, 0.0);
    EXPECT_GE(second, first);
}

}  // namespace
}  // namespace orvalia
