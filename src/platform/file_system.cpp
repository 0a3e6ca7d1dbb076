// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/descriptor_reads.h"
#include "platform/temporary_files.h"

namespace orvalia {

namespace {

// stat on the path; a path with a zero byte in it names nothing.
int statPath(const std::string& path, struct stat& status) {
    // A std::string can hold a zero byte that c_str() would cut short, so stat would look up a
    // different, shorter path; such a path fails with EINVAL instead.
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    return ::stat(path.c_str(), &status);
}

// Writes all of `bytes`, retrying short writes and interrupted calls.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked; the written prefix is dropped and the rest
        // retried, so 10 bytes written 4 then 6 takes two calls.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal that interrupts the call wrote nothing, so the same bytes are simply tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

FileSystemAttributes attributesOfFileSystem(const std::string& path) {
    // stat's inode number is the file-system file number; every file system reports one.
    struct stat status {};
    if (statPath(path, status) != 0) {
        // errno is read straight after statPath, before any other call can change it.
        return {.systemFileNumber = std::nullopt, .error = describeError(errno)};
    }
    return {.systemFileNumber = static_cast<std::uint64_t>(status.st_ino), .error = std::nullopt};
}

DirectoryContents contentsOfDirectory(const std::string& path) {
    DirectoryContents contents;
    std::error_code error;
    // The error_code overloads never throw; a folder that cannot be opened sets `error` and the
    // loop below never runs.
    std::filesystem::directory_iterator entries(path, error);
    // Each step passes `error`, so the loop ends at the first entry that fails to advance.
    for (const std::filesystem::directory_iterator end; !error && entries != end;
         entries.increment(error)) {
        contents.names.push_back(entries->path().filename().string());
    }
    // A listing that fails partway returns no names, only the message, so a partial list is never
    // taken for the whole.
    if (error) {
        contents.names.clear();
        contents.error = error.message();
    }
    return contents;
}

bool fileExists(const std::string& path) {
    struct stat status {};
    return statPath(path, status) == 0;
}

bool directoryExists(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return statPath(path, status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::string> createDirectory(const std::string& path) {
    std::error_code error;
    // An existing folder is no error: create_directories then creates nothing and leaves `error`
    // clear.
    std::filesystem::create_directories(path, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

std::optional<unsigned> filePermissions(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Keeps the permission bits with setuid, setgid and sticky and drops the file type, so a
    // regular file with mode 0100644 gives 0644.
    return static_cast<unsigned>(status.st_mode & 07777);
}

std::string bundlePath() {
    std::error_code error;
    // The link names the running executable; when it cannot be read, the working directory is used
    // instead, or an empty string if that fails too.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::filesystem::current_path(error).string();
    }
    return executable.parent_path().string();
}

namespace {

// The mode a new file gets from open(2) with 0666: what the process's umask leaves of it.
mode_t sharedFileMode() {
    // Used when the status file cannot be read or has no Umask line.
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            // A line "Umask:\t0027" leaves "\t0027"; stoul skips the tab and reads it as octal, so
            // the mode becomes 0666 & ~0027 = 0640.
            mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 0666 & ~mask;
}

// Writes as writeFileAtomically says; `mode`, when given, is the new file's (mkstemp makes it
// readable by the owner alone).
std::optional<std::string> writeAtomically(const std::string& path, std::string_view bytes,
                                           std::optional<mode_t> mode);

}  // namespace

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes) {
    return writeAtomically(path, bytes, std::nullopt);
}

std::optional<std::string> writePublishedFileAtomically(const std::string& path,
                                                        std::string_view bytes) {
    struct stat existing {};
    // An existing file passes on its bits, special ones included; only a new file gets the
    // umask-derived mode.
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : sharedFileMode();
    return writeAtomically(path, bytes, mode);
}

namespace {

std::optional<std::string> writeAtomically(const std::string& path, std::string_view bytes,
                                           std::optional<mode_t> mode) {
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        // The parent must exist before the temporary file can be made beside the target.
        if (auto error = createDirectory(target.parent_path().string())) {
            return error;
        }
    }
    std::string temporary = temporaryTemplate(path);
    // mkostemp rewrites the template in place with the name it chose, so `temporary` is afterwards
    // the real name used by unlink and rename.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return describeError(errno);
    }
    const bool written =
        (!mode || ::fchmod(fd, *mode) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close can overwrite errno.
    const int writeError = errno;
    // A failed close is reported only when everything before it worked; otherwise the earlier
    // error is the one returned.
    if (::close(fd) != 0 && written) {
        const int closeError = errno;
        ::unlink(temporary.c_str());
        return describeError(closeError);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return describeError(writeError);
    }
    // The temporary file lies in the same folder, so rename replaces the target in one step.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return describeError(renameError);
    }
    // The rename itself reaches the disk with the folder's entries.
    if (target.has_parent_path()) {
        // A failure to open or sync the folder is not reported: the new file is already in place.
        const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return std::nullopt;
}

}  // namespace

bool restrictToOwner(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return false;
    }
    // O_NOFOLLOW makes open fail on a symbolic link at the path, and O_NONBLOCK keeps it from
    // waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    bool own = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (own && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // fchmod acts on the file fstat checked, not on whatever the path names later. Keeping
        // only S_IRWXU turns 0644 into 0600 and drops the special bits too. A file that is already
        // owner-only is left alone and still counts as true.
        own = ::fchmod(fd, status.st_mode & S_IRWXU) == 0;
    }
    ::close(fd);
    return own;
}

namespace {

// Opens a regular file for reading without ever blocking on it (a pipe or device in its place
// is refused), and reports its size; on failure the reason is in `failure`.
int openRegularFile(const std::string& path, std::uint64_t& size, FileContents& failure) {
    if (path.find('\0') != std::string::npos) {
        failure = {.bytes = std::nullopt, .error = describeError(EINVAL)};
        return -1;
    }
    // O_NONBLOCK keeps a FIFO from holding the open until a writer appears.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // A file in a parent folder's place leaves nothing at the path either.
        failure = {.bytes = std::nullopt,
                   .error = describeError(error),
                   .missing = error == ENOENT || error == ENOTDIR};
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Anything that is not a regular file is reported as EINVAL.
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        failure = {.bytes = std::nullopt, .error = describeError(error)};
        return -1;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

}  // namespace

FileContents readFileAtMost(const std::string& path, std::size_t maxBytes) {
    std::uint64_t size = 0;
    FileContents failure;
    const int fd = openRegularFile(path, size, failure);
    if (fd < 0) {
        return failure;
    }
    // A file measured larger than the limit fails with EFBIG before any byte is read.
    int error = size > maxBytes ? EFBIG : 0;
    std::string bytes;
    if (error == 0) {
        bytes.resize(static_cast<std::size_t>(size));
        error = readUpTo(fd, bytes, maxBytes);
    }
    // Grown past the limit since it was measured: still too large.
    char extra = 0;
    // A read that filled the limit may have stopped early. With maxBytes 100, a file measured at
    // 90 bytes that has since grown to 150 still yields one more byte, so it fails.
    if (error == 0 && bytes.size() == maxBytes && ::read(fd, &extra, 1) > 0) {
        error = EFBIG;
    }
    ::close(fd);
    if (error != 0) {
        return {.bytes = std::nullopt, .error = describeError(error)};
    }
    return {.bytes = std::move(bytes), .error = std::nullopt};
}

FileContents readFileStart(const std::string& path, std::size_t maxBytes) {
    std::uint64_t size = 0;
    FileContents failure;
    const int fd = openRegularFile(path, size, failure);
    if (fd < 0) {
        return failure;
    }
    std::string bytes;
    // Nothing is checked against the size here; a longer file is just cut at maxBytes.
    const int error = readUpTo(fd, bytes, maxBytes);
    ::close(fd);
    if (error != 0) {
        return {.bytes = std::nullopt, .error = describeError(error)};
    }
    return {.bytes = std::move(bytes), .error = std::nullopt};
}

}  // namespace orvalia
