// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/state_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/temporary_files.h"
#include "platform/user_folders.h"

namespace orvalia {

namespace {

// Appended to the file's path: a path of "/state/builds" gives the lock file "/state/builds.lock".
constexpr std::string_view kLockSuffix = ".lock";

}  // namespace

std::string StateFile::defaultFolder() {
    return appFolder(userStateDirectory());
}

StateFile::StateFile(std::string path, std::size_t sizeLimit)
    : path_(std::move(path)), sizeLimit_(sizeLimit) {
    // The cleanup runs on every construction, and only when there is a state folder.
    if (!path_.empty()) {
        removeLeftBehindTemporaries(path_);
    }
}

StateFile StateFile::in(const std::string& folder, std::string_view name, std::size_t sizeLimit) {
    return StateFile(pathIn(folder, name), sizeLimit);
}

std::string StateFile::pathIn(const std::string& folder, std::string_view name) {
    // An empty path is what every member below takes to mean that there is no state folder.
    return folder.empty() ? std::string() : folder + "/" + std::string(name);
}

std::optional<FileLock> StateFile::lock(std::string* error, std::stop_token stop) const {
    if (path_.empty()) {
        // The reason is written only when the caller passed somewhere to put it.
        if (error != nullptr) {
            *error = noStateFolderReason();
        }
        return std::nullopt;
    }
    return FileLock::acquire(path_ + std::string(kLockSuffix), error, std::move(stop));
}

FileContents StateFile::read() const {
    if (path_.empty()) {
        // No state folder is reported as a missing file, with the reason attached.
        return {.bytes = std::nullopt, .error = noStateFolderReason(), .missing = true};
    }
    return readFileAtMost(path_, sizeLimit_);
}

bool StateFile::replaceable() const {
    if (path_.empty()) {
        return false;
    }
    struct stat status {};
    // lstat does not follow a symbolic link, so a link to a folder counts as replaceable. A
    // missing file can be created; any other failure, such as a denied search, counts as not
    // replaceable.
    if (::lstat(path_.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    return !S_ISDIR(status.st_mode);
}

void StateFile::keepPrivate() const {
    if (!path_.empty()) {
        restrictToOwner(path_);
    }
}

std::optional<std::string> StateFile::write(std::string_view bytes) const {
    if (path_.empty()) {
        return noStateFolderReason();
    }
    return writeFileAtomically(path_, bytes);
}

}  // namespace orvalia
