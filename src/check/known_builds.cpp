// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/known_builds.h"

#include <algorithm>
#include <array>

#include "platform/checksum.h"

namespace orvalia {

namespace {

// The first line of every file; decode refuses any other, so a file of another format counts as
// unreadable.
constexpr std::string_view kMagic = "orvalia-known-builds 1";
// Labels are cut to this many bytes, not characters, so a multi-byte character at the cut may be
// split.
constexpr std::size_t kLabelLimit = 120;
constexpr std::array<std::pair<BuildKind, std::string_view>, 2> kKindNames{
    {{BuildKind::Release, "release"}, {BuildKind::Nightly, "nightly"}}};

// Any kind other than Release maps to "nightly".
std::string_view kindName(BuildKind kind) {
    return kind == BuildKind::Release ? kKindNames[0].second : kKindNames[1].second;
}

// Control bytes and DEL become '?', so a key cannot add lines to the file or break its line
// format; matching never uses the label.
std::string labelOf(std::string_view key) {
    std::string label(key.substr(0, kLabelLimit));
    for (char& c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return label;
}

// Exactly 64 lower-case hex digits; upper-case digits are refused.
bool isDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

bool KnownBuilds::knows(BuildKind kind, std::string_view key) const {
    // Builds are matched by kind and by the SHA-256 digest of their key alone, never by label.
    const std::string digest = sha256Hex(key);
    return std::any_of(builds_.begin(), builds_.end(), [&](const Known& known) {
        return known.kind == kind && known.digest == digest;
    });
}

bool KnownBuilds::learn(BuildKind kind, std::string_view key) {
    Known learnt{.kind = kind, .digest = sha256Hex(key), .label = labelOf(key)};
    const auto first = std::find_if(builds_.begin(), builds_.end(),
                                    [&](const Known& known) { return known.kind == kind; });
    // When the newest known build of this kind is already this one, nothing changes and false is
    // returned, so save can skip its write.
    if (first != builds_.end() && *first == learnt) {
        return false;
    }
    // An earlier entry of the same build is moved to the front rather than doubled.
    const auto earlier = std::find(builds_.begin(), builds_.end(), learnt);
    if (earlier != builds_.end()) {
        builds_.erase(earlier);
    }
    builds_.insert(builds_.begin(), std::move(learnt));
    std::size_t ofKind = 0;
    // Keeps at most kKeptPerKind of this kind, newest first: the counter rises only on entries of
    // this kind, and those past the limit, the oldest, are erased; the other kind is untouched.
    std::erase_if(
        builds_, [&](const Known& known) { return known.kind == kind && ++ofKind > kKeptPerKind; });
    return true;
}

bool KnownBuilds::learnListedBehind(const std::vector<std::string>& order) {
    // For each kind, listed builds before the first known one are skipped, and those after a known
    // one are appended as known, behind the others. Example: listed C, B, A with only B known: C
    // is skipped, B starts `behind`, A is appended.
    const BuildsByKind listed = buildsByKind(order);
    bool changed = false;
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        auto ofKind = static_cast<std::size_t>(
            std::count_if(builds_.begin(), builds_.end(),
                          [&](const Known& known) { return known.kind == kind; }));
        bool behind = false;
        for (const std::size_t index : listed.of(kind)) {
            const std::string_view key = order[index];
            if (knows(kind, key)) {
                behind = true;
                continue;
            }
            if (!behind) {
                continue;
            }
            // No room left for this kind; entries already known are never pushed out here.
            if (ofKind >= kKeptPerKind) {
                break;
            }
            builds_.push_back(Known{.kind = kind, .digest = sha256Hex(key), .label = labelOf(key)});
            ++ofKind;
            changed = true;
        }
    }
    return changed;
}

std::string KnownBuilds::encode() const {
    // The magic line, then "kind digest" per build with " label" after it only when the label is
    // not empty, so no line ends in a space.
    std::string file(kMagic);
    file += '\n';
    for (const Known& known : builds_) {
        file.append(kindName(known.kind)).append(" ").append(known.digest);
        if (!known.label.empty()) {
            file.append(" ").append(known.label);
        }
        file += '\n';
    }
    return file;
}

std::optional<KnownBuilds> KnownBuilds::decode(std::string_view file) {
    // A trailing line feed is required, then dropped, so the split loop below sees no empty last
    // line.
    if (file.empty() || file.back() != '\n') {
        return std::nullopt;
    }
    file.remove_suffix(1);
    KnownBuilds known;
    std::array<std::size_t, 2> counts{};
    bool first = true;
    while (true) {
        const std::size_t end = file.find('\n');
        const std::string_view line = file.substr(0, end);
        if (first) {
            if (line != kMagic) {
                return std::nullopt;
            }
            first = false;
        } else {
            const std::size_t space = line.find(' ');
            const std::string_view name = line.substr(0, space);
            const auto kind = std::find_if(kKindNames.begin(), kKindNames.end(),
                                           [&](const auto& entry) { return entry.second == name; });
            if (kind == kKindNames.end() || space == std::string_view::npos) {
                return std::nullopt;
            }
            const std::string_view rest = line.substr(space + 1);
            const std::string_view digest = rest.substr(0, 64);
            const auto index = static_cast<std::size_t>(kind - kKindNames.begin());
            // The digest must end the line or be followed by a space; more than kKeptPerKind lines
            // of one kind refuses the whole file. A line of "digest " alone gives an empty label.
            if (!isDigest(digest) || (rest.size() > 64 && rest[64] != ' ') ||
                ++counts[index] > kKeptPerKind) {
                return std::nullopt;
            }
            known.builds_.push_back(
                Known{.kind = kind->first,
                      .digest = std::string(digest),
                      .label = rest.size() > 65 ? std::string(rest.substr(65)) : std::string()});
        }
        // The last line has no line feed after it once the suffix was dropped.
        if (end == std::string_view::npos) {
            break;
        }
        file.remove_prefix(end + 1);
    }
    return known;
}

KnownBuildsFile::KnownBuildsFile(std::string folder)
    : folder_(std::move(folder)), file_(StateFile::in(folder_, kFileName, kSizeLimit)) {}

// found_ records whether a readable file was there; saved_ keeps what was read, so save can skip
// an unchanged write.
KnownBuildsFile::Change::Change(FileLock lock, StateFile file, std::optional<KnownBuilds> read)
    : lock_(std::move(lock)), file_(std::move(file)), found_(read.has_value()) {
    if (read) {
        builds_ = std::move(*read);
        saved_ = builds_;
    }
}

std::optional<std::string> KnownBuildsFile::Change::save() {
    // Writes only when something changed, or when the file was missing or unreadable, so a first
    // check creates the file even with no builds.
    if (found_ && builds_ == saved_) {
        return std::nullopt;
    }
    if (auto error = file_.write(builds_.encode())) {
        return error;
    }
    saved_ = builds_;
    found_ = true;
    return std::nullopt;
}

std::optional<KnownBuildsFile::Change> KnownBuildsFile::open(std::string* error,
                                                             std::stop_token stop) const {
    // The lock is taken before the read, and the Change holds it for its whole life, so two checks
    // at once never read the same state and overwrite each other.
    std::optional<FileLock> lock = file_.lock(error, std::move(stop));
    if (!lock) {
        return std::nullopt;
    }
    std::optional<KnownBuilds> read;
    if (const FileContents contents = file_.read(); contents.bytes) {
        // A file that does not decode is treated like a missing one: `read` stays empty, and save
        // will overwrite it.
        read = KnownBuilds::decode(*contents.bytes);
    }
    return Change(std::move(*lock), file_, std::move(read));
}

// Reads without taking the lock, so a concurrent Change may be writing meanwhile.
std::optional<KnownBuilds> KnownBuildsFile::peek() const {
    if (const FileContents contents = file_.read(); contents.bytes) {
        return KnownBuilds::decode(*contents.bytes);
    }
    return std::nullopt;
}

std::optional<std::string> KnownBuildsFile::recordShown(const std::vector<std::string>& order,
                                                        std::stop_token stop) const {
    std::string error;
    std::optional<Change> change = open(&error, std::move(stop));
    if (!change) {
        return error;
    }
    // Learns the newest shown build of each kind first, so that learnListedBehind then finds it
    // known and adds the builds listed behind it; all changes are saved in one write.
    const NewestBuilds shown = newestBuilds(order);
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        if (const auto& key = shown.of(kind)) {
            change->builds().learn(kind, *key);
        }
    }
    change->builds().learnListedBehind(order);
    return change->save();
}

}  // namespace orvalia
