// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "catalog/minisign_format.h"
#include "platform/file_lock.h"
#include "platform/state_file.h"

namespace orvalia {

// How far a signature's timestamp may lie ahead of this machine's clock and still be taken as a
// floor. One further ahead is never recorded (a signing machine whose clock ran fast, or a
// mistyped year, would otherwise refuse every catalog signed at the right time); the checker
// reports such a signature as "signature-future".
inline constexpr std::uint64_t kFutureTolerance = 5 * 60;

// Whether `timestamp` may be taken as a floor when the clock reads `now` (seconds since 1970).
inline bool isFloorAt(std::uint64_t timestamp, std::uint64_t now) {
    return timestamp <= now + kFutureTolerance;
}

// The clock's seconds since 1970.
std::uint64_t secondsNow();

// The newest signature timestamp that this user has accepted from each signing key, kept in one
// small file so that an older catalog, even a genuinely signed one, is refused later (no
// rollback). A catalog must reach the newest floor of every trusted key, so that a catalog of a
// key that is being retired cannot be replayed once its successor has signed a newer one. Only a
// floor that lies ahead of the clock (recorded while the clock was wrong) binds its own key alone:
// a new key then still reaches the users whom that floor holds back.
//
// The file holds one line per key: its id as minisign prints it, a blank, the seconds; and a
// line "* SECONDS" for a floor of every key. A file that holds a single number (as earlier builds
// wrote it) is a floor of every key, unless it could not be a floor now; a record keeps it as
// the "*" line.
class AcceptedTimestamp {
public:
    // The file at `path` (empty: there is no state folder), a state file like the others
    // (StateFile); removes what a record that was cut short left behind.
    explicit AcceptedTimestamp(std::string path);

    // The default place: orvalia-helper/catalog-timestamp in the user's state folder.
    static std::string defaultPath();

    // The most the file may hold; far more than the keys a publisher will ever use.
    static constexpr std::size_t kMaxFileBytes = 4096;

    const std::string& path() const { return file_.path(); }

    struct Floors {
        std::map<KeyId, std::uint64_t> byKey;
        std::optional<std::uint64_t> everyKey;  // the "*" line, or an earlier build's number
        // Why the file there could not be read, or reads as damaged; a missing file is none.
        std::optional<std::string> error;

        // The floor recorded for `key` itself (or for every key).
        std::optional<std::uint64_t> of(const KeyId& key) const;
        // The floor that a catalog signed with `key` must reach when `trusted` are the keys of
        // this build and the clock reads `now`: the highest of its own floor, the floor of every
        // key, and each trusted key's floor that is not ahead of the clock.
        std::optional<std::uint64_t> binding(const KeyId& key, std::span<const PublicKey> trusted,
                                             std::uint64_t now) const;
        // Raises the floor of `key` to `seconds` when it is lower.
        void raise(const KeyId& key, std::uint64_t seconds);
    };
    Floors read() const;

    // The newest timestamp accepted from `key`; absent when there is none, or the file cannot be
    // read.
    std::optional<std::uint64_t> newest(const KeyId& key) const { return read().of(key); }

    // The lock that every record takes (on a file beside this one), so that another instance of
    // the app cannot read, change and write the file in between; taken here for a longer step
    // around a record. Absent, with the reason in `error`, when it cannot be had (no state
    // folder, one that cannot be written, a lock that another holder keeps: see
    // FileLock::acquire, which `stop` ends as there).
    std::optional<FileLock> lock(std::string* error = nullptr, std::stop_token stop = {}) const;

    // Raises the floor of `key` to `timestamp` unless it is already as high, under the file's
    // lock, and replaces the file atomically. A damaged file is replaced. The error's
    // description when it could not be written.
    std::optional<std::string> record(const KeyId& key, std::uint64_t timestamp) const;
    // The same when the caller holds lock() already.
    std::optional<std::string> record(const KeyId& key, std::uint64_t timestamp,
                                      const FileLock& held) const;

private:
    StateFile file_;
};

}  // namespace orvalia
