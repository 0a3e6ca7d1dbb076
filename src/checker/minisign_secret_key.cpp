// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/minisign_secret_key.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace orvalia::checker {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// These two-byte tags are compared with the leading fields of the decoded key.
constexpr unsigned char kSignatureAlgorithm[2] = {'E', 'd'};
constexpr unsigned char kScrypt[2] = {'S', 'c'};
constexpr unsigned char kNoDerivation[2] = {0, 0};
constexpr unsigned char kBlake2b[2] = {'B', '2'};
constexpr std::string_view kUntrustedComment = "signature from minisign secret key";

// Least significant byte first: with 0x40 at index 3 and zeros elsewhere, the loop gives
// 0x40000000, which is 1 GiB.
std::uint64_t littleEndian(const unsigned char (&bytes)[8]) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

}  // namespace

// The file's bytes, laid out as minisign lays them out.
struct MinisignSecretKey::Material {
    // The base64 is decoded straight into this struct, so the order of the fields is the file's
    // layout. Every member is an unsigned char array, so no padding arises, and parse's
    // static_assert checks the total size.
    unsigned char signatureAlgorithm[2];
    unsigned char derivation[2];
    unsigned char checksumAlgorithm[2];
    unsigned char salt[crypto_pwhash_scryptsalsa208sha256_SALTBYTES];
    unsigned char opsLimit[8];
    unsigned char memLimit[8];
    // What the password's stream encrypts.
    struct Keynum {
        unsigned char keyId[8];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
        unsigned char checksum[crypto_generichash_BYTES];
    } keynum;
};

// Owns the guarded memory; sodium_free wipes it and releases it when the key is destroyed.
MinisignSecretKey::MinisignSecretKey(std::unique_ptr<Material, void (*)(void*)> material)
    : material_(std::move(material)) {}
// A move hands over the material pointer, which leaves the moved-from key holding null.
MinisignSecretKey::MinisignSecretKey(MinisignSecretKey&&) noexcept = default;
MinisignSecretKey& MinisignSecretKey::operator=(MinisignSecretKey&&) noexcept = default;
MinisignSecretKey::~MinisignSecretKey() = default;

std::optional<MinisignSecretKey> MinisignSecretKey::parse(std::string_view text, std::string& why) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result
    // means failure.
    if (sodium_init() < 0) {
        why = "libsodium cannot start";
        return std::nullopt;
    }
    // Two lines: the comment, and the key.
    const std::size_t end = text.find('\n');
    // Only the second line is the key. Text with no line break gives an empty key line, and any
    // third line is ignored. Trailing carriage returns and spaces are trimmed, so a file with CRLF
    // line ends still decodes.
    std::string_view keyLine = end == std::string_view::npos ? "" : text.substr(end + 1);
    keyLine = keyLine.substr(0, keyLine.find('\n'));
    while (!keyLine.empty() && (keyLine.back() == '\r' || keyLine.back() == ' ')) {
        keyLine.remove_suffix(1);
    }
    // The first line only has to start with the prefix; the rest of it is not checked.
    if (!text.starts_with(kUntrustedPrefix) || keyLine.empty()) {
        why = "it is not a minisign secret key file (an \"untrusted comment:\" line, then the key)";
        return std::nullopt;
    }
    static_assert(sizeof(Material) == 158, "minisign's secret key file holds 158 bytes");
    // Allocated before decoding so that the secret bytes land only in guarded memory. A null
    // result is turned into bad_alloc.
    auto* raw = static_cast<Material*>(sodium_malloc(sizeof(Material)));
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    std::unique_ptr<Material, void (*)(void*)> material(raw, sodium_free);
    std::size_t length = 0;
    const char* stop = nullptr;
    // The ignore set is null, so whitespace inside the key line fails. A line is also refused when
    // decoding stops before its end or yields anything other than exactly 158 bytes.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw), sizeof(Material), keyLine.data(),
                          keyLine.size(), nullptr, &length, &stop,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        stop != keyLine.data() + keyLine.size() || length != sizeof(Material)) {
        why = "its key line is not the base64 of a minisign secret key";
        return std::nullopt;
    }
    if (std::memcmp(raw->signatureAlgorithm, kSignatureAlgorithm, 2) != 0 ||
        std::memcmp(raw->checksumAlgorithm, kBlake2b, 2) != 0) {
        why = "it is not an Ed25519 minisign secret key";
        return std::nullopt;
    }
    // Both "Sc" and two zero bytes pass here; encrypted() tells them apart later.
    if (std::memcmp(raw->derivation, kScrypt, 2) != 0 &&
        std::memcmp(raw->derivation, kNoDerivation, 2) != 0) {
        why = "its key is encrypted in a way minisign does not write";
        return std::nullopt;
    }
    return MinisignSecretKey(std::move(material));
}

bool MinisignSecretKey::encrypted() const {
    return std::memcmp(material_->derivation, kScrypt, 2) == 0;
}

// The limit as the file stores it; nothing here bounds it.
std::uint64_t MinisignSecretKey::derivationMemory() const {
    return littleEndian(material_->memLimit);
}

// Once open has succeeded, later calls return true at once. A failure leaves material_ untouched,
// so another password can be tried.
bool MinisignSecretKey::open(std::string_view password, std::string& why) {
    if (opened_) {
        return true;
    }
    using Keynum = Material::Keynum;
    // Decrypts into a separate guarded copy, so a wrong password never overwrites the stored key
    // with garbage.
    auto* plain = static_cast<Keynum*>(sodium_malloc(sizeof(Keynum)));
    if (plain == nullptr) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<Keynum, void (*)(void*)> plainGuard(plain, sodium_free);
    *plain = material_->keynum;
    if (encrypted()) {
        auto* stream = static_cast<unsigned char*>(sodium_malloc(sizeof(Keynum)));
        if (stream == nullptr) {
            throw std::bad_alloc();
        }
        const std::unique_ptr<unsigned char, void (*)(void*)> streamGuard(stream, sodium_free);
        const std::uint64_t memory = littleEndian(material_->memLimit);
        // scrypt turns the password, salt and the file's limits into a keystream as long as
        // Keynum. The message gives the memory in whole MiB: 1073741824 bytes shows as "1024 MiB".
        if (crypto_pwhash_scryptsalsa208sha256(
                stream, sizeof(Keynum), password.data(), password.size(), material_->salt,
                littleEndian(material_->opsLimit), static_cast<std::size_t>(memory)) != 0) {
            why = "the key cannot be derived from the password (scrypt asks for " +
                  std::to_string(memory / (1024 * 1024)) + " MiB of memory)";
            return false;
        }
        auto* bytes = reinterpret_cast<unsigned char*>(plain);
        for (std::size_t i = 0; i < sizeof(Keynum); ++i) {
            bytes[i] ^= stream[i];
        }
    }
    // The checksum is BLAKE2b-256 over "Ed", the key id and the 64-byte secret key, hashed in that
    // order.
    unsigned char checksum[crypto_generichash_BYTES];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof checksum);
    crypto_generichash_update(&state, material_->signatureAlgorithm,
                              sizeof material_->signatureAlgorithm);
    crypto_generichash_update(&state, plain->keyId, sizeof plain->keyId);
    crypto_generichash_update(&state, plain->secretKey, sizeof plain->secretKey);
    crypto_generichash_final(&state, checksum, sizeof checksum);
    // minisign 0.11 leaves the checksum of a key without a password (-W) as zeros.
    static constexpr unsigned char kNoChecksum[sizeof checksum] = {};
    const bool checksumMatches =
        sodium_memcmp(checksum, plain->checksum, sizeof checksum) == 0 ||
        (!encrypted() && sodium_memcmp(kNoChecksum, plain->checksum, sizeof checksum) == 0);
    if (!checksumMatches) {
        why = encrypted() ? "wrong password for this key (or the key file is damaged)"
                          : "its checksum does not match: the key is damaged";
        return false;
    }
    // The key's seed must give the public half that the key holds beside it.
    unsigned char publicHalf[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // Rebuilds both halves from the first 32 bytes (the seed). The rebuilt secret is wiped at
    // once, because only the public half is compared.
    crypto_sign_seed_keypair(publicHalf, secretKey, plain->secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    if (sodium_memcmp(publicHalf, plain->secretKey + crypto_sign_SEEDBYTES, sizeof publicHalf) !=
        0) {
        why = "its secret and public halves do not belong together: the key is damaged";
        return false;
    }
    // Only after every check passes do the decrypted bytes replace the stored keynum, so publicKey
    // and sign then read the plain key.
    material_->keynum = *plain;
    opened_ = true;
    return true;
}

PublicKey MinisignSecretKey::publicKey() const {
    PublicKey key;
    // Reads keynum directly, so it depends on open having replaced the stored, possibly encrypted,
    // bytes.
    std::copy_n(material_->keynum.keyId, key.id.size(), key.id.begin());
    // libsodium's secret key is the seed followed by the public key.
    std::copy_n(material_->keynum.secretKey + crypto_sign_SEEDBYTES, key.key.size(),
                key.key.begin());
    return key;
}

// The first Ed25519 signature covers the 64-byte BLAKE2b hash of the data, not the data itself.
// The global signature covers that signature followed by the trusted comment, which binds the
// comment to it.
std::string MinisignSecretKey::sign(std::span<const char> data,
                                    std::string_view trustedComment) const {
    SignatureFile file;
    file.prehashed = true;
    std::copy_n(material_->keynum.keyId, file.keyId.size(), file.keyId.begin());
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(file.signature.data(), nullptr, hash, sizeof hash,
                         material_->keynum.secretKey);
    file.trustedComment = std::string(trustedComment);
    std::vector<unsigned char> global(file.signature.begin(), file.signature.end());
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    crypto_sign_detached(file.globalSignature.data(), nullptr, global.data(), global.size(),
                         material_->keynum.secretKey);
    // The untrusted comment is always the same fixed text.
    return signatureFileText(file, kUntrustedComment);
}

}  // namespace orvalia::checker
