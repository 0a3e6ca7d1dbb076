#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvalia {

// The file-system calls the file probes make. Failures come back as the platform's description of
// the error; nothing here prints or throws.

// The file-system file number of the path (the number the file system gives the item), or why it
// could not be read.
struct FileSystemAttributes {
    std::optional<std::uint64_t> systemFileNumber;  // absent when the file system reports none
    std::optional<std::string> error;               // set when the attributes could not be read
};
FileSystemAttributes attributesOfFileSystem(const std::string& path);

// The names of the entries directly inside a directory, hidden ones included, without "." and
// "..", in the order the file system gives them; or why the directory could not be listed.
struct DirectoryContents {
    std::vector<std::string> names;
    std::optional<std::string> error;
};
DirectoryContents contentsOfDirectory(const std::string& path);

// Whether an item exists at the path, symbolic links followed.
bool fileExists(const std::string& path);
// Whether a folder exists at the path, symbolic links followed.
bool directoryExists(const std::string& path);

// Creates the folder and any missing parents; the error's description when that failed.
std::optional<std::string> createDirectory(const std::string& path);

// This app's bundle: the folder that holds the running executable.
std::string bundlePath();

}  // namespace orvalia
