// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/file_system.h"

namespace orvalia {

// One small file that the app keeps in the user's state folder ($XDG_STATE_HOME/orvalia-helper):
// the newest accepted signing times, the known builds, the install id, the expiry told of. Each
// is kept the same way, so that a new one is a few lines here: no larger than its bound (a larger
// file is refused unread), read without blocking on whatever stands in its place, replaced
// atomically through a temporary file of its own beside it, readable by this user alone, the
// temporary files that a write cut short left behind removed, and changed under a lock beside it
// where two processes may change it at once.
class StateFile {
public:
    // The app's folder in the user's state folder; empty when there is none.
    static std::string defaultFolder();

    // The file at `path`, empty when there is no state folder; no larger than `sizeLimit`.
    // Removes the temporary files that a write cut short left beside it
    // (removeLeftBehindTemporaries).
    StateFile(std::string path, std::size_t sizeLimit);
    // The file `name` in `folder`, the app's state folder (empty when there is none).
    static StateFile in(const std::string& folder, std::string_view name, std::size_t sizeLimit);
    // Its path; empty when `folder` is.
    static std::string pathIn(const std::string& folder, std::string_view name);

    // Empty when there is no state folder.
    const std::string& path() const { return path_; }

    // The lock on the file's lock file beside it (its name and ".lock"), as FileLock::acquire
    // takes it (`stop` ends the wait). Absent, with the reason in `error` when given, when it
    // cannot be had; noStateFolderReason() without a state folder.
    std::optional<FileLock> lock(std::string* error = nullptr, std::stop_token stop = {}) const;

    // The file's bytes, or why they could not be had: `missing` when there is none (or no state
    // folder), an error for a file over the bound, one that is not a regular file, or one that
    // cannot be read.
    FileContents read() const;

    // Whether a write could replace the file: there is a state folder, and nothing but a file
    // (or nothing at all) stands at its path; a folder in its place, for one, cannot be replaced.
    bool replaceable() const;

    // Makes the file readable and writable by this user alone again when it was opened to others
    // (a regular file only: whatever else stands in its place is left as it is).
    void keepPrivate() const;

    // Replaces the file with `bytes` atomically (writeFileAtomically), creating the state folder
    // when it is missing. The reason when it could not be written (noStateFolderReason() without
    // a state folder); the old file is then untouched.
    std::optional<std::string> write(std::string_view bytes) const;

private:
    std::string path_;
    std::size_t sizeLimit_;
};

}  // namespace orvalia
