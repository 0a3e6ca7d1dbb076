// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/accepted_timestamp.h"
#include "catalog/minisign_format.h"

namespace orvalia {

// Whether a catalog's bytes are what a trusted key signed. libsodium does every cryptographic
// step.

// The line printed when a catalog is refused for its signature; the reason follows it.
inline constexpr std::string_view kSignatureErrorLine = "Error verifying Plist signature: ";

// What checking a catalog's bytes against its signature found.
struct SignatureCheck {
    enum class Fault {
        None,
        Missing,        // no signature came with the catalog
        Malformed,      // the file is not minisign's format, or its comment's time cannot be read
        UnknownKey,     // made with a key that is not among the trusted ones
        Mismatch,       // the signature does not belong to these bytes
        CommentForged,  // the trusted comment is not the one that was signed
        NoTimestamp,    // genuine, but the trusted comment holds no timestamp
        Rollback,       // genuine, but older than a catalog accepted before
    };

    Fault fault = Fault::Missing;
    std::string reason;  // for people, when there is a fault
    // The file as read, once it reads as minisign's format. Until `genuine`, its key id is only
    // what the file claims and its trusted comment only what someone wrote.
    std::optional<SignatureFile> file;
    // Made by keys[keyIndex] over these bytes, with this trusted comment: set for Fault None,
    // NoTimestamp, Rollback, and Malformed when the comment's time is what cannot be read.
    bool genuine = false;
    std::size_t keyIndex = 0;
    // The genuine comment's time of signing and its expiry, if it gives one (see
    // readCommentTimestamp). An expired catalog is still accepted: see catalogExpiredAt.
    std::optional<std::uint64_t> timestamp;
    std::optional<std::uint64_t> expires;

    bool accepted() const { return fault == Fault::None; }
};

// Whether a catalog whose signature expires at `expires` is out of date when the clock reads
// `now` (seconds since 1970). The clock may be as far behind the signing machine's as a timestamp
// may be ahead of it. An expired catalog is still read and shown, with a note that newer builds
// may exist: a server that keeps serving the last signed catalog can then hide them no longer.
inline bool catalogExpiredAt(std::uint64_t expires, std::uint64_t now) {
    return now > expires + kFutureTolerance;
}

// A time in seconds since 1970 as lines for people give it: "2026-12-13 18:24:28 UTC".
std::string utcTime(std::uint64_t seconds);

// The floor that a catalog signed with the key of this id must reach, if any.
using NewestAccepted = std::function<std::optional<std::uint64_t>(const KeyId&)>;

// Checks `data` against the text of its signature file (absent: none came) and the trusted keys.
// A genuine signature must carry one timestamp, a time in seconds, no older than the floor that
// `newestAccepted` gives for its key.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              const NewestAccepted& newestAccepted);
// The same with one floor for every key, or none.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              std::optional<std::uint64_t> newestAccepted = std::nullopt);

}  // namespace orvalia
