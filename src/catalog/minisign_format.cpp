// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/minisign_format.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

namespace orvalia {

namespace {

// The prefixes are matched from the start of a line, space included, so a signature file's first
// and third lines must begin with exactly this text.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A field counts only when this name and its digits form one blank-free word: "timestamp:123"
// gives "123", while "timestamp: 123" gives an empty value, which read() then rejects.
constexpr std::string_view kTimestampField = "timestamp:";
constexpr std::string_view kExpiresField = "expires:";
// The two bytes that open a key and a signature: "Ed" for the key and for a signature over the
// bytes themselves, "ED" for a signature over their BLAKE2b-512 hash.
constexpr std::string_view kPureAlgorithm = "Ed";
// Compared against the first two decoded bytes of the signature line to choose between the two
// algorithms; a public key must carry kPureAlgorithm.
constexpr std::string_view kHashedAlgorithm = "ED";
// Key ids are printed in these digits.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Every base64 helper calls this before touching libsodium, so the first call from any thread
// initialises it exactly once.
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
    initSodiumOnce();
    // One byte beyond `size` lets text that decodes to exactly `size` bytes fit, while longer text
    // shows up as a failed call or a length above `size`, both refused.
    std::vector<unsigned char> bytes(size + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Checking `end` refuses text with trailing characters the decoder stopped at, and the length
    // check refuses short input, so 56 characters decode to 42 key bytes and nothing else passes.
    if (text.empty() ||
        sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::string encodeBase64(std::span<const unsigned char> bytes) {
    initSodiumOnce();
    // The encoded length that libsodium reports counts the terminating NUL, for example 100
    // characters plus one for the 74 bytes of a signature line.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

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
    // Empty text gives no lines, and a final "\n" adds no empty line after it, while "a\n\nb"
    // keeps the empty middle line.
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

std::optional<PublicKey> decodeKeyLine(std::string_view line, std::string* why) {
    // Two algorithm bytes, an eight-byte key id and a 32-byte Ed25519 key, in that order, which
    // the copies below rely on.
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

// The separators of a trusted comment's fields.
bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A value from a comment, short and printable, for a reason given to people.
std::string shown(std::string_view value) {
    // Keeps at most 40 characters, turns anything outside printable ASCII into '?', and marks a
    // cut with "...".
    std::string text(value.substr(0, 40));
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            c = '?';
        }
    }
    return value.size() > text.size() ? text + "..." : text;
}

// One kind of time field of a trusted comment: how many there were, and the last one's value.
struct CommentSeconds {
    // `name` and `plural` only word the reasons; `fields` counts every occurrence so that a
    // repeated field is refused instead of the last one silently winning.
    std::string_view name;
    std::string_view plural;
    std::size_t fields = 0;
    std::string_view value;

    void take(std::string_view text) {
        ++fields;
        value = text;
    }

    // The seconds of the one field; absent when there is none, or with `malformed` set (unless
    // it says something already) when the fields are not one time in seconds.
    std::optional<std::uint64_t> read(std::string& malformed) const {
        const auto fail = [&malformed](std::string why) -> std::optional<std::uint64_t> {
            if (malformed.empty()) {
                malformed = std::move(why);
            }
            return std::nullopt;
        };
        // A missing field is not malformed; the caller decides what its absence means.
        if (fields == 0) {
            return std::nullopt;
        }
        if (fields > 1) {
            return fail("the trusted comment holds " + std::to_string(fields) + " " +
                        std::string(plural) + ", where minisign writes one");
        }
        const bool digitsOnly =
            !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
        std::uint64_t seconds = 0;
        const bool inRange =
            digitsOnly &&
            std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc() &&
            seconds <= kLatestTimestamp;
        // A lone "0" passes, but a leading zero is refused so that each time has one spelling.
        if (!digitsOnly || (value.size() > 1 && value.front() == '0')) {
            return fail("the trusted comment's " + std::string(name) + " \"" + shown(value) +
                        "\" is not a number of seconds");
        }
        // from_chars reports overflow for values beyond 64 bits, which lands here too, as does any
        // value above kLatestTimestamp.
        if (!inRange) {
            return fail("the trusted comment's " + std::string(name) + " " + shown(value) +
                        " is not a time in seconds (it lies after the year 9999, as "
                        "milliseconds would)");
        }
        return seconds;
    }
};

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view text, std::string* why) {
    const std::vector<std::string_view> lines = splitLines(trimmed(text));
    // A .pub file is accepted only as exactly these two lines after trimming; any other count,
    // blank lines included, is refused unless it is the bare key line.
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

std::optional<std::vector<PublicKey>> parsePublicKeyList(std::string_view text, std::string* why) {
    std::vector<PublicKey> keys;
    constexpr std::string_view kSeparators = " \t\r\n,;";
    // Empty text, or text holding only separators, gives an empty list, not a failure.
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

std::string keyIdText(const KeyId& id) {
    // minisign shows the id as a little-endian 64-bit number.
    std::string text;
    // Bytes are taken from last to first, so id bytes {0x1A, 0, 0, 0, 0, 0, 0, 0} print as
    // "000000000000001A" before trimming.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text.push_back(kHexDigits[*byte >> 4]);
        text.push_back(kHexDigits[*byte & 0xF]);
    }
    // Leading zeros go, but an all-zero id keeps its last digit ("0") because npos is capped at
    // the final index.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    return text.substr(first);
}

std::optional<KeyId> parseKeyIdText(std::string_view text) {
    // The rules mirror keyIdText's output: at most 16 digits so the number fits 64 bits, no
    // leading zero, and only the uppercase digits of kHexDigits.
    if (text.empty() || text.size() > 16 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    for (const char c : text) {
        const std::size_t digit = kHexDigits.find(c);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        number = number << 4 | digit;
    }
    KeyId id{};
    // Stores the number least significant byte first, so "1A" gives id[0] = 0x1A, the inverse of
    // keyIdText.
    for (unsigned char& byte : id) {
        byte = static_cast<unsigned char>(number & 0xFF);
        number >>= 8;
    }
    return id;
}

std::optional<SignatureFile> parseSignatureFile(std::string_view text, std::string* why) {
    const auto fail = [why](std::string reason) -> std::optional<SignatureFile> {
        if (why != nullptr) {
            *why = std::move(reason);
        }
        return std::nullopt;
    };
    std::vector<std::string_view> lines = splitLines(text);
    // Blank lines at the end are dropped before counting, so a file ending in extra newlines still
    // has its 4 lines.
    while (!lines.empty() && trimmed(lines.back()).empty()) {
        lines.pop_back();
    }
    if (lines.empty()) {
        return fail("the file is empty");
    }
    // Checked before the line count, so a file of some other kind gets this reason instead of a
    // count.
    if (!lines[0].starts_with(kUntrustedPrefix)) {
        return fail("it does not start with an \"untrusted comment:\" line");
    }
    if (lines.size() != 4) {
        return fail("it has " + std::to_string(lines.size()) + " lines, not 4");
    }
    // Two algorithm bytes, the eight-byte key id and the 64-byte Ed25519 signature, matching the
    // offsets copied below.
    const auto signature = decodeBase64(trimmed(lines[1]), 2 + 8 + 64);
    if (!signature) {
        return fail("its second line is not a signature in base64");
    }
    SignatureFile file;
    const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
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
    // The comment is kept untrimmed, exactly as written after the prefix, because its signature
    // covers those bytes.
    file.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    const auto global = decodeBase64(trimmed(lines[3]), 64);
    if (!global) {
        return fail("its fourth line is not the trusted comment's signature in base64");
    }
    std::copy(global->begin(), global->end(), file.globalSignature.begin());
    return file;
}

// Builds the four lines that parseSignatureFile reads, each ending in "\n", with the algorithm
// bytes chosen from `prehashed`.
std::string signatureFileText(const SignatureFile& file, std::string_view untrustedComment) {
    const std::string_view algorithm = file.prehashed ? kHashedAlgorithm : kPureAlgorithm;
    std::vector<unsigned char> signature(algorithm.begin(), algorithm.end());
    signature.insert(signature.end(), file.keyId.begin(), file.keyId.end());
    signature.insert(signature.end(), file.signature.begin(), file.signature.end());
    return std::string(kUntrustedPrefix) + std::string(untrustedComment) + "\n" +
           encodeBase64(signature) + "\n" + std::string(kTrustedPrefix) + file.trustedComment +
           "\n" + encodeBase64(file.globalSignature) + "\n";
}

CommentTimestamp readCommentTimestamp(std::string_view trustedComment) {
    CommentTimestamp result;
    CommentSeconds signedAt{.name = "timestamp", .plural = "timestamps", .fields = 0, .value = {}};
    CommentSeconds expires{.name = "expiry", .plural = "expiries", .fields = 0, .value = {}};
    std::size_t at = 0;
    // Fields are split on any whitespace; unknown words are skipped, and only the two time fields
    // are counted.
    while (at < trustedComment.size()) {
        if (isBlank(trustedComment[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < trustedComment.size() && !isBlank(trustedComment[end])) {
            ++end;
        }
        const std::string_view field = trustedComment.substr(at, end - at);
        if (field.starts_with(kTimestampField)) {
            signedAt.take(field.substr(kTimestampField.size()));
        } else if (field.starts_with(kExpiresField)) {
            expires.take(field.substr(kExpiresField.size()));
        }
        at = end;
    }
    // Both reads run, but `malformed` keeps the first reason, so a bad timestamp is reported
    // before a bad expiry.
    const std::optional<std::uint64_t> seconds = signedAt.read(result.malformed);
    const std::optional<std::uint64_t> expiry = expires.read(result.malformed);
    if (!result.malformed.empty()) {
        return result;
    }
    // An expiry equal to the timestamp is accepted; one earlier than it is refused, for example
    // expires:99 with timestamp:100.
    if (seconds && expiry && *expiry < *seconds) {
        result.malformed = "the trusted comment's expiry " + std::to_string(*expiry) +
                           " lies before its timestamp " + std::to_string(*seconds);
        return result;
    }
    result.seconds = seconds;
    // An expiry counts only when a timestamp is present, so a comment with an expiry alone reports
    // neither time.
    result.expires = seconds ? expiry : std::nullopt;
    return result;
}

std::optional<std::uint64_t> trustedTimestamp(std::string_view trustedComment) {
    // Absent both when the comment has no timestamp and when any time field is malformed, since
    // `seconds` is set only after all checks pass.
    return readCommentTimestamp(trustedComment).seconds;
}

}  // namespace orvalia
