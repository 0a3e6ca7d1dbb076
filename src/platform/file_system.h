// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalia {

// The file-system calls of the app: what the device probes read of files and folders, and the
// files the app keeps (read without blocking, replaced atomically). Failures come back as the
// platform's description of the error; nothing here prints or throws.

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
// The permission bits of the item at the path (0644, ...), symbolic links followed; absent when
// it cannot be looked at.
std::optional<unsigned> filePermissions(const std::string& path);

// Whether a folder exists at the path, symbolic links followed.
bool directoryExists(const std::string& path);

// Creates the folder and any missing parents; the error's description when that failed.
std::optional<std::string> createDirectory(const std::string& path);

// This app's bundle: the folder that holds the running executable.
std::string bundlePath();

// Replaces the file at `path` with `bytes` so that a reader, or a crash at any moment, sees
// either the old file or the whole new one: the bytes go to a temporary file beside it (named as
// temporary_files.h says), are flushed to disk, and the temporary file is renamed over the old
// one. Creates missing parent folders. The error's description when that failed; the old file is
// then untouched.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes);
// The same for a file that is published, not kept for this user alone: it keeps the mode of the
// file it replaces, and a new one gets what the umask leaves of read and write for everyone, as
// any program's new file does.
std::optional<std::string> writePublishedFileAtomically(const std::string& path,
                                                        std::string_view bytes);

// Takes the permissions of group and others from a regular file at the path, never following a
// symbolic link there; nothing for anything else. Whether the file is now for its owner alone.
bool restrictToOwner(const std::string& path);

// The bytes of a regular file no larger than `maxBytes`, or why they could not be had. Never
// blocks on a pipe or a device put in the file's place.
struct FileContents {
    std::optional<std::string> bytes;
    std::optional<std::string> error;
    bool missing = false;  // nothing is, or can be, at the path (the error says why)
};
FileContents readFileAtMost(const std::string& path, std::size_t maxBytes);
// The first `maxBytes` bytes (or fewer, when the file is shorter) of a regular file, with the
// same care: for reading a header without the whole file.
FileContents readFileStart(const std::string& path, std::size_t maxBytes);

}  // namespace orvalia
