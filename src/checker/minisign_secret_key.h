// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/minisign_format.h"

namespace orvalia::checker {

// The longest password minisign reads.
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// A secret key file as minisign writes it (minisign -G), read as minisign reads it: the
// "untrusted comment:" line, then in base64 "Ed", the key derivation ("Sc" for scrypt over a
// password, two zero bytes for none, as -W makes), "B2", the salt and scrypt's limits, and the
// key id, the Ed25519 secret key and their BLAKE2b-256 checksum, encrypted with the derived
// stream when there is a password. The key material stays in memory that libsodium guards and
// wipes. libsodium does every cryptographic step.
class MinisignSecretKey {
public:
    // Reads the file's text; absent, with `why` set, when it is not such a key.
    static std::optional<MinisignSecretKey> parse(std::string_view text, std::string& why);

    MinisignSecretKey(MinisignSecretKey&&) noexcept;
    MinisignSecretKey& operator=(MinisignSecretKey&&) noexcept;
    ~MinisignSecretKey();

    // Whether the key is encrypted with a password.
    bool encrypted() const;
    // The memory that scrypt takes to derive the key from a password, in bytes.
    std::uint64_t derivationMemory() const;

    // Derives the stream from `password` and decrypts the key (an unencrypted key ignores it),
    // then checks its checksum. False, with `why` set, for a wrong password or a damaged key.
    bool open(std::string_view password, std::string& why);

    // Once opened: the key id and the public half, as the key's .pub file holds them.
    PublicKey publicKey() const;

    // A .minisig file for `data`, made as minisign -S makes it: prehashed (BLAKE2b-512), with
    // `trustedComment` and its global signature. Only once opened.
    std::string sign(std::span<const char> data, std::string_view trustedComment) const;

private:
    struct Material;
    explicit MinisignSecretKey(std::unique_ptr<Material, void (*)(void*)> material);

    std::unique_ptr<Material, void (*)(void*)> material_;
    bool opened_ = false;
};

}  // namespace orvalia::checker
