// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalia {

// The catalog's detached signature in minisign's format: Ed25519 over the catalog's bytes (the
// "Ed" form) or over their BLAKE2b-512 hash (the "ED" form, minisign's default), and a trusted
// comment signed together with that signature. libsodium does every cryptographic step.

// The line printed when a catalog is refused for its signature; the reason follows it.
inline constexpr std::string_view kSignatureErrorLine = "Error verifying Plist signature: ";

// The most a signature file may hold; minisign's own comments stay well below it.
inline constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

// A key as minisign prints it: the base64 line alone, or a whole public key file (its
// "untrusted comment:" line, then the key). Absent, with `why` set, when it is neither.
std::optional<PublicKey> parsePublicKey(std::string_view text, std::string* why = nullptr);

// Keys separated by blanks, commas or semicolons, each a base64 line as above. Absent, with
// `why` set, when any of them does not read as a key.
std::optional<std::vector<PublicKey>> parsePublicKeyList(std::string_view text,
                                                         std::string* why = nullptr);

// A key id as minisign prints it: upper-case hex digits without leading zeros.
std::string keyIdText(const KeyId& id);

// The content of a .minisig file, read but not yet verified.
struct SignatureFile {
    bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 hash of the file
    KeyId keyId{};
    std::array<unsigned char, 64> signature{};
    std::string trustedComment;  // without its "trusted comment: " prefix
    std::array<unsigned char, 64> globalSignature{};
};

// Reads a .minisig file's four lines. Absent, with `why` set, when the text is not one.
std::optional<SignatureFile> parseSignatureFile(std::string_view text, std::string* why = nullptr);

// The seconds since 1970 that a trusted comment gives as "timestamp:N" (minisign writes it as
// the comment's first field); absent when no such field is there.
std::optional<std::uint64_t> trustedTimestamp(std::string_view trustedComment);

// What checking a catalog's bytes against its signature found.
struct SignatureCheck {
    enum class Fault {
        None,
        Missing,        // no signature came with the catalog
        Malformed,      // the signature file is not minisign's format
        UnknownKey,     // made with a key that is not among the trusted ones
        Mismatch,       // the signature does not belong to these bytes
        CommentForged,  // the trusted comment is not the one that was signed
        NoTimestamp,    // genuine, but the trusted comment holds no timestamp
        Rollback,       // genuine, but older than a catalog accepted before
    };

    Fault fault = Fault::Missing;
    std::string reason;  // for people, when there is a fault
    // Set once the signature was found genuine (Fault None, NoTimestamp or Rollback).
    std::optional<SignatureFile> signature;
    std::size_t keyIndex = 0;  // which trusted key made it
    std::optional<std::uint64_t> timestamp;

    bool accepted() const { return fault == Fault::None; }
};

// Checks `data` against the text of its signature file (absent: none came) and the trusted keys.
// A genuine signature must carry a timestamp no older than `newestAccepted`, when given.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              std::optional<std::uint64_t> newestAccepted = std::nullopt);

// The newest signature timestamp that this user has accepted, kept in one small file so that an
// older catalog, even a genuinely signed one, is refused later (no rollback).
class AcceptedTimestamp {
public:
    explicit AcceptedTimestamp(std::string path) : path_(std::move(path)) {}

    // The default place: orvalia-helper/catalog-timestamp in the user's state folder.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // Absent when nothing was accepted yet, or the file cannot be read.
    std::optional<std::uint64_t> newest() const;

    // Records `timestamp` unless a newer one is already recorded; the file is replaced
    // atomically. The error's description when it could not be written.
    std::optional<std::string> record(std::uint64_t timestamp) const;

private:
    std::string path_;
};

}  // namespace orvalia
