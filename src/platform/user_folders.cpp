// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvalia {

namespace {

constexpr const char* kCacheVariable = "XDG_CACHE_HOME";
constexpr const char* kStateVariable = "XDG_STATE_HOME";

// An unset variable (null) and a relative path both count as not absolute, so both fall back.
bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// With HOME=/home/u and XDG_CACHE_HOME unset or relative, such as "cache", the result is
// "/home/u/.cache". With no home folder either, it is empty.
std::string userDirectory(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (isAbsolute(value)) {
        return value;
    }
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + underHome;
}

std::string noFolderReason(const char* folder, const char* variable) {
    return std::string("no ") + folder + " folder (neither " + variable +
           " nor a home folder is set)";
}

}  // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) {
        return home;
    }
    // The reentrant form: another thread may be reading the user database too.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, and then 16384 bytes are used.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a user with no entry, or a home that is not absolute all give an empty
    // result.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || !isAbsolute(found->pw_dir)) {
        return {};
    }
    return found->pw_dir;
}

std::string userCacheDirectory() {
    return userDirectory(kCacheVariable, "/.cache");
}

std::string userStateDirectory() {
    return userDirectory(kStateVariable, "/.local/state");
}

std::string userConfigDirectory() {
    return userDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string noCacheFolderReason() {
    return noFolderReason("cache", kCacheVariable);
}

std::string noStateFolderReason() {
    return noFolderReason("state", kStateVariable);
}

// An empty folder stays empty rather than becoming "/orvalia-helper" at the root. "/home/u/.cache"
// gives "/home/u/.cache/orvalia-helper".
std::string appFolder(const std::string& userDirectory) {
    return userDirectory.empty() ? std::string()
                                 : userDirectory + "/" + std::string(kAppFolderName);
}

}  // namespace orvalia
