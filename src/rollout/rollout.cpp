// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "rollout/rollout.h"

#include <sodium.h>

namespace orvalia {

std::optional<unsigned> parseRolloutText(std::string_view text) {
    // At most three characters keeps the value at or below 999 before the range check; a leading
    // zero rejects "05" but still allows "0" on its own.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    unsigned percent = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        percent = percent * 10 + static_cast<unsigned>(c - '0');
    }
    if (percent > kFullRollout) {
        return std::nullopt;
    }
    return percent;
}

bool phaseKeyGivenTwice(const CatalogEntry& entry) {
    return entry.givenTwice(keys::kRollout) || entry.givenTwice(keys::kCritical);
}

Rollout readRollout(const CatalogEntry& entry) {
    // This check comes before the lookup, so a duplicated key reads as given but unreadable and
    // holds the build.
    if (phaseKeyGivenTwice(entry)) {
        return {.percent = std::nullopt, .given = true};
    }
    const std::optional<PlistNode> value = entry.lookup(keys::kRollout);
    if (!value) {
        return {.percent = kFullRollout, .given = false};
    }
    const std::optional<std::string_view> text = value->asString();
    // A value that is present but not a string, such as an integer, gives no percentage, just as
    // bad text does.
    return {.percent = text ? parseRolloutText(*text) : std::nullopt, .given = true};
}

bool isCritical(const CatalogEntry& entry) {
    const std::optional<PlistNode> value = entry.lookup(keys::kCritical);
    // Comparing the optional with kCriticalTrue is false when the value is absent or not a string.
    return value && value->asString() == kCriticalTrue && !phaseKeyGivenTwice(entry);
}

std::uint32_t phaseBucket(const InstallId& id, std::string_view key) {
    std::array<unsigned char, crypto_generichash_BYTES> hash{};
    // The build key is the message and the install id is the hash key; crypto_generichash_BYTES is
    // libsodium's 32-byte default.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(key.data()),
                       key.size(), id.data(), id.size());
    return static_cast<std::uint32_t>(hash[0]) << 24 | static_cast<std::uint32_t>(hash[1]) << 16 |
           static_cast<std::uint32_t>(hash[2]) << 8 | static_cast<std::uint32_t>(hash[3]);
}

bool inPhase(const std::optional<InstallId>& id, std::string_view key, unsigned percent) {
    if (percent >= kFullRollout) {
        return true;
    }
    if (!id) {
        return false;
    }
    // bucket < percent/100 * 2^32, in whole numbers.
    constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
    // Both products fit in 64 bits because percent is at most 99 here. With 10 percent, a bucket
    // passes when bucket * 100 < 42949672960, that is, for buckets 0 to 429496729.
    return std::uint64_t{phaseBucket(*id, key)} * kFullRollout < percent * kRange;
}

unsigned toldPercent(const Catalog& catalog, std::string_view key) {
    const std::optional<CatalogEntry> entry = entryFor(catalog, key);
    // A missing entry and a critical build both count as a full rollout before any "rollout" is
    // read.
    if (!entry || isCritical(*entry)) {
        return kFullRollout;
    }
    // An unreadable rollout becomes 0, which inPhase rejects for every install.
    return readRollout(*entry).percent.value_or(0);
}

bool heldByUnreadableRollout(const Catalog& catalog, std::string_view key) {
    const std::optional<CatalogEntry> entry = entryFor(catalog, key);
    if (!entry || isCritical(*entry)) {
        return false;
    }
    const Rollout rollout = readRollout(*entry);
    // This also covers a doubled key, which readRollout reports as given without a percentage.
    return rollout.given && !rollout.percent;
}

bool toldNow(const Catalog& catalog, std::string_view key, const std::optional<InstallId>& id) {
    return inPhase(id, key, toldPercent(catalog, key));
}

}  // namespace orvalia
