// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalia {

// The uname record in the phone's layout: five fields of 256 bytes each (system name, node name,
// release, version, machine), every byte zero unless filled.
struct UnameRecord {
    static constexpr std::size_t kFieldSize = 256;
    static constexpr std::size_t kReleaseOffset = 2 * kFieldSize;
    static constexpr std::size_t kMachineOffset = 4 * kFieldSize;

    std::array<unsigned char, 5 * kFieldSize> bytes{};
};

// The platform facts the system probes read. The probes take it as a parameter so their logic
// runs on any data.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // A zero-filled record, then filled by the platform; stays zero-filled when that fails.
    virtual UnameRecord uname() const = 0;
    // The system-control integer "hw.cputype" or "hw.cpusubtype"; absent when it cannot be read.
    virtual std::optional<std::int32_t> sysctlInt32(const char* name) const = 0;
    // The operating system's version text.
    virtual std::string systemVersion() const = 0;
    // Seconds since the machine started.
    virtual double systemUptime() const = 0;
};

// Mach's processor type and subtype numbers, as "hw.cputype" and "hw.cpusubtype" give them.
namespace mach {
inline constexpr std::int32_t kCpuTypeAny = -1;
inline constexpr std::int32_t kCpuTypeX86 = 7;
inline constexpr std::int32_t kCpuTypeArm = 12;
// Set in the type of a processor's 64-bit form.
inline constexpr std::int32_t kCpuArch64Bit = 0x01000000;
inline constexpr std::int32_t kCpuTypeX86_64 = kCpuTypeX86 | kCpuArch64Bit;
inline constexpr std::int32_t kCpuTypeArm64 = kCpuTypeArm | kCpuArch64Bit;

inline constexpr std::int32_t kCpuSubtypeMultiple = -1;
inline constexpr std::int32_t kCpuSubtypeArmAll = 0;
inline constexpr std::int32_t kCpuSubtypeArmV6 = 6;
inline constexpr std::int32_t kCpuSubtypeArmV7 = 9;
inline constexpr std::int32_t kCpuSubtypeArmV7s = 11;
inline constexpr std::int32_t kCpuSubtypeX86All = 3;
}  // namespace mach

// Mach's processor type and subtype ("hw.cputype", "hw.cpusubtype") for a processor named as in
// the machine field of the uname record, for platforms that have no such system-control values.
// A processor Mach has no number for gets CPU_TYPE_ANY; absent only for an empty name.
struct MachProcessorNumbers {
    std::int32_t type;
    std::int32_t subtype;
};
std::optional<MachProcessorNumbers> machProcessorNumbers(std::string_view machine);

// The real platform of this machine.
const SystemInfo& hostSystemInfo();

}  // namespace orvalia
