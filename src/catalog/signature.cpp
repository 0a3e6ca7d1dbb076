// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <mutex>

#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace orvalia {

namespace {

// Matched with its trailing space at the start of a signature file's first line, while
// parsePublicKey checks a .pub file's first line for the prefix without the space.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Searched for anywhere in the trusted comment; trustedTimestamp decides which occurrence counts
// as the field.
constexpr std::string_view kTimestampField = "timestamp:";
// The two bytes that open a key and a signature: "Ed" for the key and for a signature over the
// bytes themselves, "ED" for a signature over their BLAKE2b-512 hash.
constexpr std::string_view kPureAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";

// Runs sodium_init at most once per process, even when several threads check catalogs at the same
// time, and ignores its result.
void initSodiumOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fails only when the system has no entropy source, which verification does not need.
        if (sodium_init() < 0) {
            return;
        }
    });
}

// Decodes standard base64 with padding; absent unless it fills exactly `size` bytes.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t size) {
    // libsodium is set up here as well, because parsing a key or a signature file can come before
    // any call to checkSignature.
    initSodiumOnce();
    // One spare byte: text that decodes to more than `size` bytes either fails inside libsodium or
    // leaves `length` above `size`, and is refused either way. For example, a 42-byte key is 56
    // characters, while 60 characters would decode to 45 bytes and be refused.
    std::vector<unsigned char> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, libsodium stops at the first character outside the alphabet.
    // So an `end` short of the text's end means stray characters, such as inner spaces. Empty text
    // is refused before the call.
    if (text.empty() ||
        sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// Strips whitespace from both ends by std::isspace, casting to unsigned char so that bytes above
// 127 are valid arguments.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The text's lines, each without its "\n" or "\r\n".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A key decodes to 42 bytes: two algorithm bytes that must be "Ed", an 8-byte id at offset 2, and
// the 32-byte Ed25519 key at offset 10.
std::optional<PublicKey> decodeKeyLine(std::string_view line, std::string* why) {
    const auto bytes = decodeBase64(line, 2 + 8 + 32);
    if (!bytes) {
        if (why != nullptr) {
            *why =
                "not a minisign public key (expected 56 characters of base64, such as "
                "minisign prints after -G)";
        }
        return std::nullopt;
    }
    if (std::string_view(reinterpret_cast<const char*>(bytes->data()), 2) != kPureAlgorithm) {
        if (why != nullptr) {
            *why = "not an Ed25519 minisign public key";
        }
        return std::nullopt;
    }
    PublicKey key;
    std::copy_n(bytes->begin() + 2, key.id.size(), key.id.begin());
    std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

// Formats seconds since 1970 as UTC text for rollback messages. Above the fixed bound, or when
// either conversion fails, it gives the plain decimal count instead.
std::string utcTime(std::uint64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64];
    if (seconds > static_cast<std::uint64_t>(253402300799) || gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

bool verifyEd25519(const std::array<unsigned char, 64>& signature,
                   std::span<const unsigned char> message, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

// An "ED" signature is checked against the unkeyed BLAKE2b hash of the whole data,
// crypto_generichash_BYTES_MAX (64) bytes long, and an "Ed" signature against the data itself.
bool signatureMatches(const SignatureFile& file, std::span<const char> data, const PublicKey& key) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (!file.prehashed) {
        return verifyEd25519(file.signature, {bytes, data.size()}, key);
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    return verifyEd25519(file.signature, hash, key);
}

// The global signature covers the 64 signature bytes followed by the trusted comment's exact text,
// so an edited comment, or one moved onto another signature, fails.
bool commentMatches(const SignatureFile& file, const PublicKey& key) {
    std::vector<unsigned char> message(file.signature.begin(), file.signature.end());
    message.insert(message.end(), file.trustedComment.begin(), file.trustedComment.end());
    return verifyEd25519(file.globalSignature, message, key);
}

}  // namespace

// The outer trim lets a trailing newline pass. Two lines count as a .pub file only when the first
// starts with the comment prefix; that comment is not read any further.
std::optional<PublicKey> parsePublicKey(std::string_view text, std::string* why) {
    const std::vector<std::string_view> lines = splitLines(trimmed(text));
    if (lines.size() == 2 && lines[0].starts_with("untrusted comment:")) {
        return decodeKeyLine(trimmed(lines[1]), why);
    }
    if (lines.size() != 1) {
        if (why != nullptr) {
            *why =
                "not a minisign public key (expected its base64 line, or the .pub file "
                "with its comment line)";
        }
        return std::nullopt;
    }
    return decodeKeyLine(lines[0], why);
}

// Empty text, or text of separators only, gives an empty list rather than an absence. Items may be
// split by any run of blanks, commas or semicolons, as in "K1, K2;K3".
std::optional<std::vector<PublicKey>> parsePublicKeyList(std::string_view text, std::string* why) {
    std::vector<PublicKey> keys;
    constexpr std::string_view kSeparators = " \t\r\n,;";
    std::size_t at = text.find_first_not_of(kSeparators);
    while (at != std::string_view::npos) {
        const std::size_t end = text.find_first_of(kSeparators, at);
        const std::string_view item = text.substr(at, end - at);
        auto key = decodeKeyLine(item, why);
        if (!key) {
            if (why != nullptr) {
                *why = "\"" + std::string(item) + "\" is " + *why;
            }
            return std::nullopt;
        }
        keys.push_back(*key);
        at = end == std::string_view::npos ? end : text.find_first_not_of(kSeparators, end);
    }
    return keys;
}

// Bytes are written last to first, two hex digits each, and then leading zeros are cut: id bytes
// 34 12 00 00 00 00 00 00 give "1234". The std::min keeps at least one digit.
std::string keyIdText(const KeyId& id) {
    // minisign shows the id as a little-endian 64-bit number.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text.push_back(kDigits[*byte >> 4]);
        text.push_back(kDigits[*byte & 0xF]);
    }
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    return text.substr(first);
}

std::optional<SignatureFile> parseSignatureFile(std::string_view text, std::string* why) {
    const auto fail = [why](std::string reason) -> std::optional<SignatureFile> {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return std::nullopt;
    };
    std::vector<std::string_view> lines = splitLines(text);
    // Trailing blank or whitespace-only lines are dropped, so a file that ends in extra newlines
    // still counts as four lines.
    while (!lines.empty() && trimmed(lines.back()).empty()) {
        lines.pop_back();
    }
    if (lines.empty()) {
        return fail("the file is empty");
    }
    // The prefix is checked before the line count, so text that is no signature file at all gets
    // this reason rather than a count of its lines.
    if (!lines[0].starts_with(kUntrustedPrefix)) {
        return fail("it does not start with an \"untrusted comment:\" line");
    }
    if (lines.size() != 4) {
        return fail("it has " + std::to_string(lines.size()) + " lines, not 4");
    }
    // 74 bytes: two algorithm bytes, an 8-byte key id at offset 2, and the 64-byte signature at
    // offset 10.
    const auto signature = decodeBase64(trimmed(lines[1]), 2 + 8 + 64);
    if (!signature) {
        return fail("its second line is not a signature in base64");
    }
    SignatureFile file;
    const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
    // Any other pair of algorithm bytes is refused rather than guessed.
    if (algorithm == kHashedAlgorithm) {
        file.prehashed = true;
    } else if (algorithm == kPureAlgorithm) {
        file.prehashed = false;
    } else {
        return fail("its signature algorithm is neither Ed nor ED");
    }
    std::copy_n(signature->begin() + 2, file.keyId.size(), file.keyId.begin());
    std::copy_n(signature->begin() + 10, file.signature.size(), file.signature.begin());
    if (!lines[2].starts_with(kTrustedPrefix)) {
        return fail("its third line is not a \"trusted comment:\" line");
    }
    // Kept exactly as written after the prefix, without trimming, because commentMatches verifies
    // these bytes. splitLines has already removed any line-ending "\r".
    file.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    // The global signature is the bare 64 bytes, with no algorithm or id in front of it.
    const auto global = decodeBase64(trimmed(lines[3]), 64);
    if (!global) {
        return fail("its fourth line is not the trusted comment's signature in base64");
    }
    std::copy(global->begin(), global->end(), file.globalSignature.begin());
    return file;
}

// The first occurrence that stands as a field of its own wins: it must open the comment or follow
// whitespace, and its digits must run to the end or to whitespace. In "xtimestamp:1 timestamp:12
// file:a" the first is skipped and 12 is returned; "timestamp:12a", a missing number or a value
// past 64 bits is skipped too.
std::optional<std::uint64_t> trustedTimestamp(std::string_view trustedComment) {
    for (std::size_t at = trustedComment.find(kTimestampField); at != std::string_view::npos;
         at = trustedComment.find(kTimestampField, at + 1)) {
        if (at > 0 && !std::isspace(static_cast<unsigned char>(trustedComment[at - 1]))) {
            continue;
        }
        const char* first = trustedComment.data() + at + kTimestampField.size();
        const char* last = trustedComment.data() + trustedComment.size();
        std::uint64_t seconds = 0;
        const auto [end, error] = std::from_chars(first, last, seconds);
        if (error != std::errc() || end == first ||
            (end != last && !std::isspace(static_cast<unsigned char>(*end)))) {
            continue;
        }
        return seconds;
    }
    return std::nullopt;
}

// Faults are tested in a fixed order, so the reason names the first step that failed: signature
// present, file readable, id known, bytes verified, comment verified, timestamp present, timestamp
// not older.
SignatureCheck checkSignature(std::span<const char> data,
                              std::optional<std::string_view> signatureText,
                              std::span<const PublicKey> keys,
                              std::optional<std::uint64_t> newestAccepted) {
    using Fault = SignatureCheck::Fault;
    initSodiumOnce();
    SignatureCheck check;
    if (!signatureText) {
        check.fault = Fault::Missing;
        check.reason = "no signature came with the catalog";
        return check;
    }
    std::string why;
    auto file = parseSignatureFile(*signatureText, &why);
    if (!file) {
        check.fault = Fault::Malformed;
        check.reason = "the signature is not a minisign signature: " + why;
        return check;
    }
    // A publisher moving to a new key may, for one release, have two keys with distinct ids.
    std::optional<std::size_t> signer;
    bool knownId = false;
    bool bytesMatch = false;
    // Keys with the signature's id are tried in turn until one verifies both the bytes and the
    // comment. knownId and bytesMatch record how far the best key got, which picks the fault
    // below.
    for (std::size_t i = 0; i < keys.size() && !signer; ++i) {
        if (keys[i].id != file->keyId) {
            continue;
        }
        knownId = true;
        if (signatureMatches(*file, data, keys[i])) {
            bytesMatch = true;
            if (commentMatches(*file, keys[i])) {
                signer = i;
            }
        }
    }
    if (!knownId) {
        check.fault = Fault::UnknownKey;
        check.reason = "it was made with key " + keyIdText(file->keyId) + ", which is not trusted";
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
    check.keyIndex = *signer;
    check.timestamp = trustedTimestamp(file->trustedComment);
    // Stored before the timestamp checks, so NoTimestamp and Rollback results still carry the
    // genuine signature.
    check.signature = std::move(file);
    if (!check.timestamp) {
        check.fault = Fault::NoTimestamp;
        check.reason = "the trusted comment holds no timestamp";
        return check;
    }
    // Only a strictly older timestamp is refused; one equal to the recorded value passes, so the
    // same catalog can be checked again.
    if (newestAccepted && *check.timestamp < *newestAccepted) {
        check.fault = Fault::Rollback;
        check.reason = "the catalog was signed at " + utcTime(*check.timestamp) +
                       ", before the newest one accepted here (" + utcTime(*newestAccepted) + ")";
        return check;
    }
    check.fault = Fault::None;
    return check;
}

std::string AcceptedTimestamp::defaultPath() {
    const std::string folder = appFolder(userStateDirectory());
    // Empty when no state folder is known; newest then reports nothing stored and record reports a
    // failure.
    return folder.empty() ? std::string() : folder + "/catalog-timestamp";
}

std::optional<std::uint64_t> AcceptedTimestamp::newest() const {
    if (path_.empty()) {
        return std::nullopt;
    }
    // At most 64 bytes are read. Anything that is not one decimal number after trimming, including
    // an empty file or a value past 64 bits, reads as nothing accepted.
    const auto text = readFileAtMost(path_, 64).bytes;
    if (!text) {
        return std::nullopt;
    }
    const std::string_view digits = trimmed(*text);
    std::uint64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<std::string> AcceptedTimestamp::record(std::uint64_t timestamp) const {
    if (path_.empty()) {
        return "no state folder (neither XDG_STATE_HOME nor HOME is set)";
    }
    // Another instance of the app may have accepted a newer catalog meanwhile.
    if (const auto current = newest(); current && *current >= timestamp) {
        return std::nullopt;
    }
    return writeFileAtomically(path_, std::to_string(timestamp) + "\n");
}

}  // namespace orvalia
