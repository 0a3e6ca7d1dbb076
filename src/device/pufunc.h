// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/system_info.h"

namespace orvalia {

// System probes. Each reads the platform afresh; the overloads without a SystemInfo read this
// machine.

// The machine field of the uname record: the device's model identifier (may be empty).
std::string getDeviceIdentifier();
std::string getDeviceIdentifier(const SystemInfo& system);

// The processor architecture's name; absent when either processor number cannot be read.
std::optional<std::string> getArch();
std::optional<std::string> getArch(const SystemInfo& system);

// The release field of the uname record (the kernel release). Always present, may be empty.
std::optional<std::string> getDarwinVersion();
std::optional<std::string> getDarwinVersion(const SystemInfo& system);

// The operating system's version text, unchanged.
std::string getiOSVersion();
std::string getiOSVersion(const SystemInfo& system);

// Seconds since the machine started, with fraction.
double systemUptimeInSeconds();
double systemUptimeInSeconds(const SystemInfo& system);

// The name of a Mach processor type and subtype: "armv6", "armv7", "armv7s", "arm", "arm64" or
// "Unknown".
std::string architectureName(std::int32_t type, std::int32_t subtype);

// File-system probes.

// True when the file system holding the path reports file number 0. Prints a line and gives false
// when the file system cannot be asked or reports no number.
bool isMountPointMountedReadWrite(const std::string& path);
// The same verdict on attributes already read.
bool isMountPointMountedReadWrite(const FileSystemAttributes& attributes);

// The name of the only folder directly inside the directory; absent with none or several, and
// (after printing "Error: ...") when the directory cannot be listed.
std::optional<std::string> getFolderNameIfSingleFolder(const std::string& directoryPath);

// The upper-case UUID name of the first container folder in `containersPath` that holds
// `bundleName`; absent when none does, and (after printing "Error: ...") when the directory
// cannot be listed.
std::optional<std::string> getAppUUID(const std::string& bundleName,
                                      const std::string& containersPath);

// The path that the main app's bundle has beside this app's bundle: "<folder>/Orvalia.app".
std::optional<std::string> appPath();
// The same path for a bundle at `bundle`: the folder that holds it, then "/Orvalia.app".
std::string appPathBeside(const std::string& bundle);

// Whether a folder stands at the path (symbolic links followed).
bool folderExists(const std::string& path);

// Creates the folder and any missing parents; whether a folder stands there afterwards.
bool createFolder(const std::string& path);

}  // namespace orvalia
