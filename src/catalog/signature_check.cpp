// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/signature_check.h"

#include <sodium.h>

#include <ctime>
#include <vector>

namespace orvalia {

namespace {

// True only when libsodium accepts the detached Ed25519 signature for this message under the key's
// 32 bytes.
bool verifyEd25519(const std::array<unsigned char, 64>& signature,
                   std::span<const unsigned char> message, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

// For a prehashed "ED" signature, the message is the unkeyed 64-byte BLAKE2b hash of the data
// rather than the data itself.
bool signatureMatches(const SignatureFile& file, std::span<const char> data, const PublicKey& key) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (!file.prehashed) {
        return verifyEd25519(file.signature, {bytes, data.size()}, key);
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    return verifyEd25519(file.signature, hash, key);
}

// The signed message is the 64 signature bytes followed by the trusted comment as read, which
// binds the comment to this signature.
bool commentMatches(const SignatureFile& file, const PublicKey& key) {
    std::vector<unsigned char> message(file.signature.begin(), file.signature.end());
    message.insert(message.end(), file.trustedComment.begin(), file.trustedComment.end());
    return verifyEd25519(file.globalSignature, message, key);
}

}  // namespace

// Falls back to the decimal count above kLatestTimestamp, or when either conversion fails.
std::string utcTime(std::uint64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64];
    if (seconds > kLatestTimestamp || gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

// newestAccepted gives the floor for the signer's key id, so each key can keep its own record;
// when it tests false, no floor applies.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              const NewestAccepted& newestAccepted) {
    using Fault = SignatureCheck::Fault;
    SignatureCheck check;
    if (!signatureText) {
        check.fault = Fault::Missing;
        check.reason = "no signature came with the catalog";
        return check;
    }
    // Reading the file sets libsodium up before any of its checks run.
    std::string why;
    // The parsed file stays in the result even when a later step fails.
    check.file = parseSignatureFile(*signatureText, &why);
    if (!check.file) {
        check.fault = Fault::Malformed;
        check.reason = "the signature is not a minisign signature: " + why;
        return check;
    }
    const SignatureFile& file = *check.file;
    // A publisher moving to a new key may, for one release, have two keys with distinct ids.
    std::optional<std::size_t> signer;
    bool knownId = false;
    bool bytesMatch = false;
    for (std::size_t i = 0; i < keys.size() && !signer; ++i) {
        if (keys[i].id != file.keyId) {
            continue;
        }
        knownId = true;
        if (signatureMatches(file, data, keys[i])) {
            bytesMatch = true;
            if (commentMatches(file, keys[i])) {
                signer = i;
            }
        }
    }
    if (!knownId) {
        check.fault = Fault::UnknownKey;
        check.reason = "it was made with key " + keyIdText(file.keyId) + ", which is not trusted";
        return check;
    }
    if (!bytesMatch) {
        check.fault = Fault::Mismatch;
        check.reason = "the signature does not match the catalog's bytes";
        return check;
    }
    if (!signer) {
        check.fault = Fault::CommentForged;
        check.reason = "the trusted comment is not the one that was signed";
        return check;
    }
    // Set before the timestamp is read, because the faults below concern the comment's content,
    // not whether the signature is genuine.
    check.genuine = true;
    check.keyIndex = *signer;
    CommentTimestamp time = readCommentTimestamp(file.trustedComment);
    check.timestamp = time.seconds;
    check.expires = time.expires;
    // A timestamp that readCommentTimestamp reports as malformed refuses the catalog as Malformed,
    // even though both signatures verified.
    if (!time.malformed.empty()) {
        check.fault = Fault::Malformed;
        check.reason = std::move(time.malformed);
        return check;
    }
    if (!check.timestamp) {
        check.fault = Fault::NoTimestamp;
        check.reason = "the trusted comment holds no timestamp";
        return check;
    }
    const std::optional<std::uint64_t> floor =
        newestAccepted ? newestAccepted(file.keyId) : std::nullopt;
    // Only strictly older fails; a timestamp equal to the floor passes.
    if (floor && *check.timestamp < *floor) {
        check.fault = Fault::Rollback;
        check.reason = "the catalog was signed at " + utcTime(*check.timestamp) +
                       ", before the newest one accepted here (" + utcTime(*floor) + ")";
        return check;
    }
    check.fault = Fault::None;
    return check;
}

// Applies one floor to every key id, whichever trusted key made the signature.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              std::optional<std::uint64_t> newestAccepted) {
    return checkSignature(data, signatureText, keys,
                          [newestAccepted](const KeyId&) { return newestAccepted; });
}

}  // namespace orvalia
