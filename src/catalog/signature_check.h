// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace orvalia
