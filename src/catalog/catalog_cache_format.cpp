// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/catalog_cache_format.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

#include "catalog/mirrors.h"
#include "platform/checksum.h"
#include "platform/http_client.h"

namespace orvalia {

namespace {

// Writes and reads the cache file: a magic line, then "name value" lines, then an empty line, then
// the catalog bytes and, when there is one, the signature's bytes. Each of those byte runs is
// named in a "blob" line with its length and SHA-256 digest. encodeCachedCatalog builds the file.
// parseHeader checks the text part alone: decodeCacheHeader stops there, while decodeCachedCatalog
// also cuts out the blobs in header order and checks each digest. A file that is malformed,
// truncated or has bytes to spare reads as nothing, never in part.
constexpr std::string_view kMagic = "orvalia-catalog-cache 1";

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

struct Blob {
    std::string name;
    std::size_t length = 0;
    std::string digest;
};

struct Header {
    std::int64_t arrived = 0;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    std::optional<std::string> mirror;
    std::vector<std::string> mirrors;
    std::vector<Blob> blobs;
    std::size_t size = 0;  // bytes up to and including the empty line
};

// Digests are later compared as text, so only 64 lowercase hex characters are accepted.
bool isDigest(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Expects "catalog 1234 <digest>": the name runs to the first space, the length runs to the
// second, and the digest is the rest. When there is no first space, `second` stays npos and the
// line fails. The SIZE_MAX check matters where size_t is narrower than 64 bits.
std::optional<Blob> parseBlob(std::string_view value) {
    const std::size_t first = value.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    Blob blob{.name = std::string(value.substr(0, first)), .length = 0, .digest = {}};
    const auto length = parseNumber<std::uint64_t>(value.substr(first + 1, second - first - 1));
    const std::string_view digest = value.substr(second + 1);
    if ((blob.name != "catalog" && blob.name != "signature") || !length || !isDigest(digest) ||
        *length > SIZE_MAX) {
        return std::nullopt;
    }
    blob.length = static_cast<std::size_t>(*length);
    blob.digest = std::string(digest);
    return blob;
}

// The header at the start of `file`, when it is complete and well formed.
std::optional<Header> parseHeader(std::string_view file) {
    // Only the first kCacheHeaderLimit bytes are searched, so a file without the empty line is not
    // scanned to its end. `size` counts both newlines, so the first blob starts right after them.
    const std::size_t end = file.substr(0, kCacheHeaderLimit).find("\n\n");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    Header header;
    header.size = end + 2;
    // Keeps the last line's newline, so each line found below ends in '\n'. A file that starts
    // with "\n\n" yields an empty first line and fails the magic check.
    std::string_view rest = file.substr(0, end + 1);
    bool first = true;
    bool sawArrived = false;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        if (first) {
            if (line != kMagic) {
                return std::nullopt;
            }
            first = false;
            continue;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, space);
        const std::string value(line.substr(space + 1));
        // Each name is taken once and its value must pass its check. A repeated name, an unknown
        // name, a failed value or a mirror beyond kMaxMirrors falls to the final else and rejects
        // the whole header.
        if (name == "arrived" && !sawArrived) {
            // A time the clock cannot hold would overflow on the way to its ticks.
            constexpr std::int64_t kLatest = std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::system_clock::duration::max())
                                                 .count();
            const auto seconds = parseNumber<std::int64_t>(value);
            if (!seconds || *seconds > kLatest) {
                return std::nullopt;
            }
            header.arrived = *seconds;
            sawArrived = true;
        } else if (name == "etag" && !header.etag && isSendableValidator(value)) {
            header.etag = value;
        } else if (name == "last-modified" && !header.lastModified && isSendableValidator(value)) {
            header.lastModified = value;
        } else if (name == "from" && !header.mirror && !mirrorAddressFault(value)) {
            header.mirror = value;
        } else if (name == "mirror" && header.mirrors.size() < kMaxMirrors &&
                   !mirrorAddressFault(value)) {
            header.mirrors.push_back(value);
        } else if (name == "blob") {
            std::optional<Blob> blob = parseBlob(value);
            if (!blob) {
                return std::nullopt;
            }
            // Duplicate names are refused, so there are at most two blobs, one of each kind.
            for (const Blob& other : header.blobs) {
                if (other.name == blob->name) {
                    return std::nullopt;
                }
            }
            header.blobs.push_back(std::move(*blob));
        } else {
            return std::nullopt;
        }
    }
    // The catalog's bytes must come first. A header that names only a signature is refused.
    const bool hasCatalog = !header.blobs.empty() && header.blobs.front().name == "catalog";
    if (first || !sawArrived || !hasCatalog) {
        return std::nullopt;
    }
    return header;
}

}  // namespace

std::string encodeCachedCatalog(const CachedCatalog& entry) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(entry.arrived.time_since_epoch()).count();
    std::string file(kMagic);
    // A time before the epoch is written as 0, because parseNumber refuses a sign when the file is
    // read back.
    file += "\narrived " + std::to_string(seconds < 0 ? 0 : seconds) + "\n";
    // Validators of a source that cannot be named would be sent to another.
    const bool fromNamedSource = entry.mirror.empty() || !mirrorAddressFault(entry.mirror);
    if (fromNamedSource && isSendableValidator(entry.etag)) {
        file += "etag " + *entry.etag + "\n";
    }
    if (fromNamedSource && isSendableValidator(entry.lastModified)) {
        file += "last-modified " + *entry.lastModified + "\n";
    }
    if (!entry.mirror.empty() && fromNamedSource) {
        file += "from " + entry.mirror + "\n";
    }
    std::size_t mirrors = 0;
    for (const std::string& mirror : entry.mirrors) {
        // The encoder applies the reader's checks: more than kMaxMirrors mirror lines, or a faulty
        // address, would make parseHeader refuse the whole file. Skipped mirrors do not count
        // toward the cap.
        if (mirrors < kMaxMirrors && !mirrorAddressFault(mirror)) {
            file += "mirror " + mirror + "\n";
            ++mirrors;
        }
    }
    // The catalog's blob line is written before the signature's, the order parseHeader requires.
    file +=
        "blob catalog " + std::to_string(entry.body.size()) + " " + sha256Hex(entry.body) + "\n";
    if (entry.signature) {
        file += "blob signature " + std::to_string(entry.signature->size()) + " " +
                sha256Hex(*entry.signature) + "\n";
    }
    file += "\n";
    file.reserve(file.size() + entry.body.size() + (entry.signature ? entry.signature->size() : 0));
    file += entry.body;
    if (entry.signature) {
        file += *entry.signature;
    }
    return file;
}

std::optional<CachedCatalog> decodeCachedCatalog(std::string_view file) {
    std::optional<Header> header = parseHeader(file);
    if (!header) {
        return std::nullopt;
    }
    // The blobs are taken back to back in header order. For example, with lengths 900 and 64, the
    // catalog is the next 900 bytes and the signature the 64 after them.
    std::string_view rest = file.substr(header->size);
    CachedCatalog entry;
    entry.arrived = std::chrono::system_clock::time_point(std::chrono::seconds(header->arrived));
    entry.etag = std::move(header->etag);
    entry.lastModified = std::move(header->lastModified);
    entry.mirror = header->mirror.value_or(std::string());
    entry.mirrors = std::move(header->mirrors);
    for (const Blob& blob : header->blobs) {
        if (blob.length > rest.size()) {
            return std::nullopt;  // truncated
        }
        const std::string_view bytes = rest.substr(0, blob.length);
        rest.remove_prefix(blob.length);
        if (sha256Hex(bytes) != blob.digest) {
            return std::nullopt;  // altered
        }
        if (blob.name == "catalog") {
            entry.body = std::string(bytes);
        } else {
            entry.signature = std::string(bytes);
        }
    }
    // Bytes left after the last blob make the file unreadable.
    if (!rest.empty()) {
        return std::nullopt;
    }
    return entry;
}

// The blobs' bytes and digests are not checked here, so this works on the start of a file alone.
std::optional<CacheHeader> decodeCacheHeader(std::string_view file) {
    std::optional<Header> header = parseHeader(file);
    if (!header) {
        return std::nullopt;
    }
    return CacheHeader{.validators = {.etag = std::move(header->etag),
                                      .lastModified = std::move(header->lastModified),
                                      .mirror = header->mirror.value_or(std::string())},
                       .mirrors = std::move(header->mirrors)};
}

}  // namespace orvalia
