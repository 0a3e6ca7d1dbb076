// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/accepted_timestamp.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/file_lock.h"

namespace orvalia {

namespace {

// Kept when a record would list more keys: the newest floors stay.
constexpr std::size_t kMaxKeys = 64;

// Digits only, so a sign, a blank or empty text is refused; from_chars refuses a value beyond 64
// bits, and anything above kLatestTimestamp is refused too.
std::optional<std::uint64_t> parseSeconds(std::string_view text) {
    std::uint64_t seconds = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
        std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc() ||
        seconds > kLatestTimestamp) {
        return std::nullopt;
    }
    return seconds;
}

// The name that the line of a floor of every key has in place of a key id.
constexpr std::string_view kEveryKeyName = "*";

// The floors a file's text gives; absent when it is not what record() writes (or an earlier
// build's single number). A floor of every key that could not be a floor now is left out: it was
// written without the rule for the clock.
std::optional<AcceptedTimestamp::Floors> parseFloors(std::string_view text) {
    AcceptedTimestamp::Floors floors;
    if (text.empty() || !text.ends_with('\n')) {
        return std::nullopt;  // cut short
    }
    text.remove_suffix(1);
    const auto takeEveryKey = [&floors](std::uint64_t seconds) {
        // Applies to the every-key floor only: one beyond the clock's tolerance is dropped, and
        // the file is still read.
        if (isFloorAt(seconds, secondsNow())) {
            floors.everyKey = seconds;
        }
    };
    // A single token with no blank and no newline is an earlier build's single number, such as the
    // text 12345 followed by a newline.
    if (text.find('\n') == std::string_view::npos && text.find(' ') == std::string_view::npos) {
        const auto seconds = parseSeconds(text);
        if (!seconds) {
            return std::nullopt;
        }
        takeEveryKey(*seconds);
        return floors;
    }
    bool everyKeyRead = false;
    // Each pass takes one line; after the last, end equals the size and start passes it. An empty
    // line has no blank and makes the whole file damaged.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const std::size_t blank = line.find(' ');
        const std::string_view name = line.substr(0, blank);
        const auto seconds =
            blank == std::string_view::npos ? std::nullopt : parseSeconds(line.substr(blank + 1));
        if (!seconds) {
            return std::nullopt;
        }
        if (name == kEveryKeyName) {
            // A second "*" line makes the file damaged.
            if (std::exchange(everyKeyRead, true)) {
                return std::nullopt;
            }
            takeEveryKey(*seconds);
        } else if (const auto key = parseKeyIdText(name);
                   !key || !floors.byKey.emplace(*key, *seconds).second) {
            return std::nullopt;
        }
        start = end + 1;
    }
    return floors;
}

std::string formatFloors(const AcceptedTimestamp::Floors& floors) {
    std::vector<std::pair<KeyId, std::uint64_t>> kept(floors.byKey.begin(), floors.byKey.end());
    // Over kMaxKeys, only the highest floors are kept, and they are then written highest first
    // instead of in key order.
    if (kept.size() > kMaxKeys) {
        std::partial_sort(kept.begin(), kept.begin() + kMaxKeys, kept.end(),
                          [](const auto& a, const auto& b) { return a.second > b.second; });
        kept.resize(kMaxKeys);
    }
    std::string text;
    if (floors.everyKey) {
        text += std::string(kEveryKeyName) + " " + std::to_string(*floors.everyKey) + "\n";
    }
    for (const auto& [key, seconds] : kept) {
        text += keyIdText(key) + " " + std::to_string(seconds) + "\n";
    }
    return text;
}

}  // namespace

std::uint64_t secondsNow() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // A clock set before 1970 reads as 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::optional<std::uint64_t> AcceptedTimestamp::Floors::of(const KeyId& key) const {
    const auto found = byKey.find(key);
    if (found == byKey.end()) {
        return everyKey;
    }
    // The higher of the key's own floor and the every-key floor; absent only when neither exists.
    return everyKey ? std::max(*everyKey, found->second) : found->second;
}

std::optional<std::uint64_t> AcceptedTimestamp::Floors::binding(const KeyId& key,
                                                                std::span<const PublicKey> trusted,
                                                                std::uint64_t now) const {
    // The key's own floor binds even when ahead of the clock; another trusted key's floor binds
    // only within tolerance. Own 100, other 2000, now 1000: 2000 exceeds 1000 + 300, so the floor
    // stays 100; with other 300 it becomes 300.
    std::optional<std::uint64_t> floor = of(key);
    for (const PublicKey& other : trusted) {
        const auto found = byKey.find(other.id);
        if (found != byKey.end() && isFloorAt(found->second, now)) {
            floor = std::max(floor.value_or(0), found->second);
        }
    }
    return floor;
}

void AcceptedTimestamp::Floors::raise(const KeyId& key, std::uint64_t seconds) {
    // Inserts when absent; otherwise keeps the higher value, so a floor never drops.
    const auto [found, added] = byKey.emplace(key, seconds);
    if (!added) {
        found->second = std::max(found->second, seconds);
    }
}

AcceptedTimestamp::AcceptedTimestamp(std::string path) : file_(std::move(path), kMaxFileBytes) {}

std::string AcceptedTimestamp::defaultPath() {
    return StateFile::pathIn(StateFile::defaultFolder(), "catalog-timestamp");
}

AcceptedTimestamp::Floors AcceptedTimestamp::read() const {
    Floors floors;
    FileContents contents = file_.read();
    // Nothing accepted yet: no floor, and nothing wrong.
    if (contents.missing) {
        return floors;
    }
    if (!contents.bytes) {
        // An unreadable or damaged file gives empty floors with the error set, so callers see no
        // floor at all.
        floors.error = contents.error.value_or("it cannot be read");
        return floors;
    }
    std::optional<Floors> parsed = parseFloors(*contents.bytes);
    if (!parsed) {
        floors.error = "the file is damaged";
        return floors;
    }
    return std::move(*parsed);
}

std::optional<FileLock> AcceptedTimestamp::lock(std::string* error, std::stop_token stop) const {
    return file_.lock(error, std::move(stop));
}

std::optional<std::string> AcceptedTimestamp::record(const KeyId& key,
                                                     std::uint64_t timestamp) const {
    std::string error;
    // The lock is held until `held` leaves scope, after the write below.
    const std::optional<FileLock> held = lock(&error);
    if (!held) {
        return error;
    }
    return record(key, timestamp, *held);
}

std::optional<std::string> AcceptedTimestamp::record(const KeyId& key, std::uint64_t timestamp,
                                                     const FileLock& /*held*/) const {
    // Read again under the lock: another instance may have recorded since this one looked.
    Floors floors = read();
    // A damaged or unreadable file reads as empty floors, so the write below replaces it with this
    // key's line alone. Only the key's own line is compared: an every-key floor above `timestamp`
    // does not skip the write and is written back as it was.
    if (!floors.error) {
        if (const auto current = floors.byKey.find(key);
            current != floors.byKey.end() && current->second >= timestamp) {
            return std::nullopt;
        }
    }
    floors.byKey[key] = timestamp;
    return file_.write(formatFloors(floors));
}

}  // namespace orvalia
