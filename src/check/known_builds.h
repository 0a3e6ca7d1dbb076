// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/newest_builds.h"
#include "check/linked.h"
#include "platform/file_lock.h"
#include "platform/state_file.h"

namespace orvalia {

// The builds this person has been told of or shown, newest first for each kind. A build is
// known by the SHA-256 digest of its key, so that no key, however long or odd, is stored whole.
class KnownBuilds {
public:
    // How many builds of each kind are remembered: enough that a publisher who withdraws a few
    // builds and brings them back does not make them news again.
    static constexpr std::size_t kKeptPerKind = 32;

    bool empty() const { return builds_.empty(); }
    bool knows(BuildKind kind, std::string_view key) const;
    // Puts the build first among its kind, forgetting the oldest beyond kKeptPerKind. Whether
    // anything changed.
    bool learn(BuildKind kind, std::string_view key);
    // News never goes back: the builds that `order` lists behind the first build of each kind
    // known here are known from now on too, so that when the builds above them are withdrawn,
    // an older one is no news. They go after every build of their kind already known, while
    // there is room (they are the first forgotten), and never displace one. Whether anything
    // changed.
    bool learnListedBehind(const std::vector<std::string>& order);

    // The file: a first line "orvalia-known-builds 1", then one line per build, newest first:
    //
    //   release <sha-256 of the key> <the key, for a person reading the file>
    //   nightly <sha-256 of the key> <the key, likewise>
    //
    // The key after the digest is cut to 120 bytes, control characters shown as "?"; it plays no
    // part in reading. Anything else (another first line, another kind, a bad digest, more lines
    // than are ever written, no line feed at the end) makes the file unreadable.
    std::string encode() const;
    static std::optional<KnownBuilds> decode(std::string_view file);

    bool operator==(const KnownBuilds&) const = default;

private:
    struct Known {
        BuildKind kind = BuildKind::Release;
        std::string digest;
        std::string label;
        bool operator==(const Known& other) const {
            return kind == other.kind && digest == other.digest;
        }
    };
    std::vector<Known> builds_;
};

// The known builds in a file of the app's state folder (StateFile), changed by one process at a
// time under its lock: the background check and the window may run at once.
class KnownBuildsFile {
public:
    static constexpr std::string_view kFileName = "known-builds";
    static constexpr std::size_t kSizeLimit = 64 * 1024;

    // `folder` is the app's state folder (StateFile::defaultFolder()), empty when there is none.
    explicit KnownBuildsFile(std::string folder);
    // The folder, which keeps the check's other state beside the known builds.
    const std::string& folder() const { return folder_; }
    const std::string& path() const { return file_.path(); }

    // The file held for one change: no other process reads it for a change until this is gone.
    class Change {
    public:
        KnownBuilds& builds() { return builds_; }
        // Whether the file held known builds. A missing file, and one that does not read back
        // (damaged, cut short, not the app's), hold none.
        bool found() const { return found_; }
        // Replaces the file atomically when the builds differ from what it held. The reason
        // when it could not be written; the old file is then untouched.
        std::optional<std::string> save();

    private:
        friend class KnownBuildsFile;
        Change(FileLock lock, StateFile file, std::optional<KnownBuilds> read);

        FileLock lock_;
        StateFile file_;
        KnownBuilds builds_;
        KnownBuilds saved_;
        bool found_ = false;
    };

    // Waits until no other process holds the file, as FileLock::acquire does (for its wait limit
    // at most, and not once `stop` is requested). Empty, with the reason in `error`, when there
    // is no state folder or the lock cannot be had there.
    std::optional<Change> open(std::string* error, std::stop_token stop = {}) const;

    // The known builds as the file holds them now, read without its lock, for a check that
    // cannot have the lock (another process keeps it) yet must not call what it knows news.
    // Absent when the file is missing or does not read back.
    std::optional<KnownBuilds> peek() const;

    // The window's part: the newest builds of the catalog it shows (its keys in `order`), and
    // those listed behind them, are known from now on. The reason when they could not be kept.
    std::optional<std::string> recordShown(const std::vector<std::string>& order,
                                           std::stop_token stop = {}) const;

private:
    std::string folder_;
    StateFile file_;
};

}  // namespace orvalia
