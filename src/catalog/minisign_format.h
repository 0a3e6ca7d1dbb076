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

}  // namespace orvalia
