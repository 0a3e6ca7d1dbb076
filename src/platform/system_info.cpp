// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/system_info.h"

#include <glib.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace orvalia {

namespace {

// Copies one utsname field into its 256-byte place of the record, up to its terminator.
template <std::size_t N>
void copyField(const char (&field)[N], UnameRecord& record, std::size_t offset) {
    const std::size_t length = std::min({strnlen(field, N), N, UnameRecord::kFieldSize});
    std::memcpy(record.bytes.data() + offset, field, length);
}

std::string kernelRelease() {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return {};
    }
    return std::string(names.release, strnlen(names.release, sizeof names.release));
}

// The value of one key of the os-release file, when it is there and not empty.
std::optional<std::string> osReleaseValue(const char* key) {
    gchar* value = g_get_os_info(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    g_free(value);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

class HostSystemInfo final : public SystemInfo {
public:
    UnameRecord uname() const override {
        UnameRecord record;
        struct utsname names {};
        if (::uname(&names) != 0) {
            return record;
        }
        copyField(names.sysname, record, 0);
        copyField(names.nodename, record, UnameRecord::kFieldSize);
        copyField(names.release, record, UnameRecord::kReleaseOffset);
        copyField(names.version, record, 3 * UnameRecord::kFieldSize);
        copyField(names.machine, record, UnameRecord::kMachineOffset);
        return record;
    }

    std::optional<std::int32_t> sysctlInt32(const char* name) const override {
#if defined(__APPLE__)
        std::int32_t value = 0;
        std::size_t length = sizeof value;
        if (::sysctlbyname(name, &value, &length, nullptr, 0) != 0) {
            return std::nullopt;
        }
        return value;
#else
        const std::string_view wanted(name);
        if (wanted != "hw.cputype" && wanted != "hw.cpusubtype") {
            return std::nullopt;
        }
        struct utsname names {};
        if (::uname(&names) != 0) {
            return std::nullopt;
        }
        const auto numbers = machProcessorNumbers(
            std::string_view(names.machine, strnlen(names.machine, sizeof names.machine)));
        if (!numbers) {
            return std::nullopt;
        }
        return wanted == "hw.cputype" ? numbers->type : numbers->subtype;
#endif
    }

    std::string systemVersion() const override {
        if (auto version = osReleaseValue(G_OS_INFO_KEY_VERSION_ID)) {
            return *version;
        }
        if (auto name = osReleaseValue(G_OS_INFO_KEY_PRETTY_NAME)) {
            return *name;
        }
        return kernelRelease();
    }

    double systemUptime() const override {
        timespec now{};
#if defined(CLOCK_BOOTTIME)
        // Counts the time the machine slept too, as the time since it started should.
        if (::clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            return seconds(now);
        }
#endif
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return seconds(now);
    }

private:
    static double seconds(const timespec& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
    }
};

}  // namespace

std::optional<MachProcessorNumbers> machProcessorNumbers(std::string_view machine) {
    if (machine == "aarch64" || machine == "arm64") {
        return MachProcessorNumbers{mach::kCpuTypeArm64, mach::kCpuSubtypeArmAll};
    }
    // armv7s before armv7, which is its prefix.
    if (machine.starts_with("armv7s")) {
        return MachProcessorNumbers{mach::kCpuTypeArm, mach::kCpuSubtypeArmV7s};
    }
    if (machine.starts_with("armv7")) {
        return MachProcessorNumbers{mach::kCpuTypeArm, mach::kCpuSubtypeArmV7};
    }
    if (machine.starts_with("armv6")) {
        return MachProcessorNumbers{mach::kCpuTypeArm, mach::kCpuSubtypeArmV6};
    }
    // Any other 32-bit ARM (armv5tel, armv8l): an ARM processor of no subtype the mapping names.
    if (machine.starts_with("arm")) {
        return MachProcessorNumbers{mach::kCpuTypeArm, mach::kCpuSubtypeArmAll};
    }
    if (machine == "x86_64") {
        return MachProcessorNumbers{mach::kCpuTypeX86_64, mach::kCpuSubtypeX86All};
    }
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
        return MachProcessorNumbers{mach::kCpuTypeX86, mach::kCpuSubtypeX86All};
    }
    // A name read from uname is a processor all the same, one that Mach has no number for: it
    // reads as "any" rather than failing, so it shows as unknown instead of as a failed read.
    if (!machine.empty()) {
        return MachProcessorNumbers{mach::kCpuTypeAny, mach::kCpuSubtypeMultiple};
    }
    return std::nullopt;
}

const SystemInfo& hostSystemInfo() {
    static const HostSystemInfo host;
    return host;
}

}  // namespace orvalia
