#include "platform/file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orvalia {

namespace {

std::string describe(int error) {
    return std::generic_category().message(error);
}

// stat on the path; a path with a zero byte in it names nothing.
int statPath(const std::string& path, struct stat& status) {
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    return ::stat(path.c_str(), &status);
}

}  // namespace

FileSystemAttributes attributesOfFileSystem(const std::string& path) {
    // stat's inode number is the file-system file number; every file system reports one.
    struct stat status {};
    if (statPath(path, status) != 0) {
        return {.systemFileNumber = std::nullopt, .error = describe(errno)};
    }
    return {.systemFileNumber = static_cast<std::uint64_t>(status.st_ino), .error = std::nullopt};
}

DirectoryContents contentsOfDirectory(const std::string& path) {
    DirectoryContents contents;
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    for (const std::filesystem::directory_iterator end; !error && entries != end;
         entries.increment(error)) {
        contents.names.push_back(entries->path().filename().string());
    }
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
    return statPath(path, status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::string> createDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

std::string bundlePath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return std::filesystem::current_path(error).string();
    }
    return executable.parent_path().string();
}

}  // namespace orvalia
