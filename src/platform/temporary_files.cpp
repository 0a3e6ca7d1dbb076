// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace orvalia {

namespace {

// Each temporary name is built from this prefix, the file's name, kMark and kPicked, in that
// order, and isTemporaryName checks the same pieces.
constexpr std::string_view kPrefix = ".";
constexpr std::string_view kMark = ".orvalia-tmp-";
// What mkstemp replaces with the letters and digits it picks.
constexpr std::string_view kPicked = "XXXXXX";

}  // namespace

// The prefix goes right after the last slash, so "/data/known-builds" becomes
// "/data/.known-builds.orvalia-tmp-XXXXXX". A path with no slash gets the prefix at its start.
std::string temporaryTemplate(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameAt) + std::string(kPrefix) + path.substr(nameAt) +
           std::string(kMark) + std::string(kPicked);
}

bool isTemporaryName(std::string_view name, std::string_view fileName) {
    // The length is checked first, so each substring below lies inside the name. For
    // "known-builds" that length is 1 + 12 + 13 + 6 = 32 bytes.
    if (name.size() != kPrefix.size() + fileName.size() + kMark.size() + kPicked.size() ||
        !name.starts_with(kPrefix) || name.substr(kPrefix.size(), fileName.size()) != fileName ||
        name.substr(kPrefix.size() + fileName.size(), kMark.size()) != kMark) {
        return false;
    }
    // The last six bytes must be ASCII letters or digits.
    const std::string_view picked = name.substr(name.size() - kPicked.size());
    return std::all_of(picked.begin(), picked.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

void removeLeftBehindTemporaries(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path with no slash, or one that ends in a slash, names no file, so nothing is removed.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        return;
    }
    // A file directly under the root, such as "/x", gets "/" as its folder rather than an empty
    // string.
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string_view fileName = std::string_view(path).substr(slash + 1);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
    if (!entries) {
        return;  // no folder yet: nothing was written there
    }
    const int folderFd = ::dirfd(entries.get());
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(entries.get())) {
        if (!isTemporaryName(entry->d_name, fileName)) {
            continue;
        }
        struct stat status {};
        // The link itself is examined, not its target, so a symbolic link or a folder by this name
        // is skipped.
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            continue;
        }
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) +
                std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        // A modification time in the future gives a negative age, so that file stays. A failed
        // unlinkat is ignored.
        if (now - changed >= kLeftBehindAge) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
}

}  // namespace orvalia
