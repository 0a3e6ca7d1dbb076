// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "device/pufunc.h"

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/file_system.h"
#include "platform/output.h"
#include "platform/utf8.h"
#include "platform/uuid_text.h"

namespace orvalia {

namespace {

constexpr std::string_view kMainAppBundle = "/Orvalia.app";

// The fixed-size field at `offset`; offset plus kFieldSize must lie within the record's bytes.
std::span<const unsigned char> field(const UnameRecord& record, std::size_t offset) {
    return std::span(record.bytes).subspan(offset, UnameRecord::kFieldSize);
}

// The path made by appending `name` to `directory` as a path component: one "/" between them.
std::string appendingPathComponent(const std::string& directory, const std::string& name) {
    // For example, "/a" and "b" give "/a/b", "/a/" and "b" give "/a/b", and "" and "b" give "b".
    if (directory.empty() || directory.ends_with('/')) {
        return directory + name;
    }
    return directory + "/" + name;
}

}  // namespace

std::string getDeviceIdentifier(const SystemInfo& system) {
    const UnameRecord record = system.uname();
    // Zero bytes are skipped rather than ending the walk; a byte above 127, which an ASCII field
    // should not hold, is taken as the character of that code.
    std::string identifier;
    // The walk covers the whole fixed-size field, not just the text before the first zero byte.
    for (const unsigned char byte : field(record, UnameRecord::kMachineOffset)) {
        if (byte != 0) {
            appendUtf8(identifier, byte);
        }
    }
    return identifier;
}

std::optional<std::string> getArch(const SystemInfo& system) {
    // The subtype is only read once the type has been read; if either read fails, the result is
    // absent.
    const auto type = system.sysctlInt32("hw.cputype");
    if (!type) {
        return std::nullopt;
    }
    const auto subtype = system.sysctlInt32("hw.cpusubtype");
    if (!subtype) {
        return std::nullopt;
    }
    return architectureName(*type, *subtype);
}

std::optional<std::string> getDarwinVersion(const SystemInfo& system) {
    const UnameRecord record = system.uname();
    const auto release = field(record, UnameRecord::kReleaseOffset);
    // The length stops at the first zero byte, or at the field's end when the field holds none, so
    // an unterminated release is taken whole.
    std::size_t length = 0;
    while (length < release.size() && release[length] != 0) {
        ++length;
    }
    return validUtf8(std::string_view(reinterpret_cast<const char*>(release.data()), length));
}

std::string getiOSVersion(const SystemInfo& system) {
    return system.systemVersion();
}

double systemUptimeInSeconds(const SystemInfo& system) {
    return system.systemUptime();
}

// Each overload without an argument asks hostSystemInfo() again on every call.
std::string getDeviceIdentifier() {
    return getDeviceIdentifier(hostSystemInfo());
}
std::optional<std::string> getArch() {
    return getArch(hostSystemInfo());
}
std::optional<std::string> getDarwinVersion() {
    return getDarwinVersion(hostSystemInfo());
}
std::string getiOSVersion() {
    return getiOSVersion(hostSystemInfo());
}
double systemUptimeInSeconds() {
    return systemUptimeInSeconds(hostSystemInfo());
}

std::string architectureName(std::int32_t type, std::int32_t subtype) {
    // The subtype only matters for 32-bit ARM, where an unlisted subtype gives "arm". Any arm64
    // subtype gives "arm64", and every other type gives "Unknown".
    if (type == mach::kCpuTypeArm) {
        switch (subtype) {
            case mach::kCpuSubtypeArmV6:
                return "armv6";
            case mach::kCpuSubtypeArmV7:
                return "armv7";
            case mach::kCpuSubtypeArmV7s:
                return "armv7s";
            default:
                return "arm";
        }
    }
    if (type == mach::kCpuTypeArm64) {
        return "arm64";
    }
    return "Unknown";
}

bool isMountPointMountedReadWrite(const std::string& path) {
    return isMountPointMountedReadWrite(attributesOfFileSystem(path));
}

bool isMountPointMountedReadWrite(const FileSystemAttributes& attributes) {
    // The error is checked first, so an error gives false even when a file number is present.
    if (attributes.error) {
        printLine("Error checking mount point: " + *attributes.error);
        return false;
    }
    if (!attributes.systemFileNumber) {
        printLine("Couldn't retrieve system file number for the volume.");
        return false;
    }
    // Only a number of exactly 0 gives true; a number of 1 gives false.
    return *attributes.systemFileNumber == 0;
}

std::optional<std::string> getFolderNameIfSingleFolder(const std::string& directoryPath) {
    const DirectoryContents contents = contentsOfDirectory(directoryPath);
    if (contents.error) {
        printLine("Error: " + *contents.error);
        return std::nullopt;
    }
    std::optional<std::string> onlyFolder;
    // Entries that are not folders are skipped. A second folder ends the search at once, so with
    // folder "a", file "b.txt" and folder "c" the result is absent, while with only "a" and
    // "b.txt" it is "a".
    for (const std::string& name : contents.names) {
        if (directoryExists(appendingPathComponent(directoryPath, name))) {
            if (onlyFolder) {
                return std::nullopt;
            }
            onlyFolder = name;
        }
    }
    return onlyFolder;
}

std::optional<std::string> getAppUUID(const std::string& bundleName,
                                      const std::string& containersPath) {
    const DirectoryContents contents = contentsOfDirectory(containersPath);
    if (contents.error) {
        printLine("Error: " + *contents.error);
        return std::nullopt;
    }
    // The first match in listing order wins. A container that holds the bundle but whose name
    // canonicalUuid rejects is passed over, and the search goes on.
    for (const std::string& name : contents.names) {
        const std::string container = appendingPathComponent(containersPath, name);
        if (!fileExists(appendingPathComponent(container, bundleName))) {
            continue;
        }
        if (auto uuid = canonicalUuid(name)) {
            return uuid;
        }
    }
    return std::nullopt;
}

std::string appPathBeside(const std::string& bundle) {
    std::string folder = bundle;
    // Trailing slashes are stripped, but a lone "/" is kept. So "/var/x/Helper.app/" gives
    // "/var/x/Orvalia.app", and "Helper.app" gives "./Orvalia.app".
    while (folder.size() > 1 && folder.ends_with('/')) {
        folder.pop_back();
    }
    const std::size_t slash = folder.rfind('/');
    // A bundle right under the root leaves the empty folder, so the result has one leading slash.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
    return folder + std::string(kMainAppBundle);
}

std::optional<std::string> appPath() {
    // appPathBeside always gives a string, so the optional shown here always holds a value.
    return appPathBeside(bundlePath());
}

bool folderExists(const std::string& path) {
    return directoryExists(path);
}

bool createFolder(const std::string& path) {
    // Whatever the creation reports, the answer is whether a folder stands there now.
    (void)createDirectory(path);
    // A folder that was already there also gives true.
    return folderExists(path);
}

}  // namespace orvalia
