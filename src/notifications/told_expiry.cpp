// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/told_expiry.h"

#include <charconv>

#include "catalog/minisign_format.h"
#include "platform/file_system.h"

namespace orvalia {

namespace {

// Twenty digits and a line feed: a file much larger is refused unread.
constexpr std::size_t kSizeLimit = 32;

}  // namespace

// Writes the decimal seconds and a line feed, the only form decode accepts: 42 becomes "42\n".
std::string ToldExpiryFile::encode(std::uint64_t expires) {
    return std::to_string(expires) + "\n";
}

std::optional<std::uint64_t> ToldExpiryFile::decode(std::string_view file) {
    // At least one digit and the final line feed: an empty file or one without the line feed reads
    // as nothing.
    if (file.size() < 2 || file.back() != '\n') {
        return std::nullopt;
    }
    const std::string_view digits = file.substr(0, file.size() - 1);
    // Digits only, and no leading zero except a lone "0", so each value has one spelling: "007\n"
    // and "+7\n" are refused.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t seconds = 0;
    // from_chars fails on a number past uint64's range, and a value above kLatestTimestamp is
    // refused as well.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), seconds).ec != std::errc() ||
        seconds > kLatestTimestamp) {
        return std::nullopt;
    }
    return seconds;
}

// An empty folder leaves path_ empty, which told and record both treat as having no file.
ToldExpiryFile::ToldExpiryFile(std::string folder) {
    if (!folder.empty()) {
        path_ = folder + "/" + std::string(kFileName);
    }
}

bool ToldExpiryFile::told(std::uint64_t expires) const {
    if (path_.empty()) {
        return false;
    }
    // Only a file that decodes to exactly `expires` counts as told; an unreadable, malformed or
    // different file does not.
    const FileContents contents = readFileAtMost(path_, kSizeLimit);
    return contents.bytes && decode(*contents.bytes) == expires;
}

std::optional<std::string> ToldExpiryFile::record(std::uint64_t expires) const {
    if (path_.empty()) {
        return std::string("no state folder (neither XDG_STATE_HOME nor HOME is set)");
    }
    return writeFileAtomically(path_, encode(expires));
}

}  // namespace orvalia
