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

// minisign's formats: its public keys, and the detached signature beside the catalog, made with
// Ed25519 over the catalog's bytes (the "Ed" form) or over their BLAKE2b-512 hash (the "ED" form,
// minisign's default), with a trusted comment signed together with that signature.

// What a catalog's address takes on for its signature's: minisign writes FILE.minisig.
inline constexpr std::string_view kSignatureSuffix = ".minisig";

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
// The id that keyIdText printed; absent for any other text.
std::optional<KeyId> parseKeyIdText(std::string_view text);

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

// The .minisig file's four lines, as minisign writes them, for a signature made with the key of
// `file.keyId` (the untrusted comment names what made it; nothing checks it).
std::string signatureFileText(const SignatureFile& file, std::string_view untrustedComment);

// The last second of the year 9999, the latest time a signature may give. A larger number is
// no time in seconds: milliseconds since 1970 exceed it for any date after 12 January 1978.
inline constexpr std::uint64_t kLatestTimestamp = 253402300799;

// The time of signing in a trusted comment, read as minisign writes it: one field
// "timestamp:N", N the seconds since 1970 in decimal digits (no sign, no leading zero), fields
// being separated by blanks or tabs. minisign puts it first; a comment of the publisher's own
// may have it anywhere. Beside it, the publisher may give one field "expires:N" in the same
// form: the time after which the catalog is out of date, never before the time of signing.
struct CommentTimestamp {
    // Set when the comment holds exactly one such field and N is at most kLatestTimestamp, and
    // any expiry reads as above.
    std::optional<std::uint64_t> seconds;
    // The expiry, set when `seconds` is and the comment gives one.
    std::optional<std::uint64_t> expires;
    // Why the comment's times cannot be read, when it holds timestamp or expiry fields but not
    // as above: two or more of one, one that is no time in seconds, or an expiry before the
    // time of signing. Empty otherwise.
    std::string malformed;
};
CommentTimestamp readCommentTimestamp(std::string_view trustedComment);

// The seconds of that one well-formed field; absent when there is none.
std::optional<std::uint64_t> trustedTimestamp(std::string_view trustedComment);

}  // namespace orvalia
