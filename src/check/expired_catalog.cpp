// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/expired_catalog.h"

#include <charconv>

#include "catalog/accepted_timestamp.h"
#include "catalog/minisign_format.h"
#include "catalog/signature_check.h"
#include "check/check_lines.h"
#include "platform/output.h"

namespace orvalia {

namespace {

// Twenty digits and a line feed: a file much larger is refused unread.
constexpr std::size_t kSizeLimit = 32;

}  // namespace

std::optional<std::uint64_t> expiredAt(const LoadedCatalog& catalog) {
    // A catalog without an expiry never counts as expired; otherwise catalogExpiredAt judges it
    // against secondsNow, this machine's clock.
    if (catalog.expires && catalogExpiredAt(*catalog.expires, secondsNow())) {
        return catalog.expires;
    }
    return std::nullopt;
}

std::string ToldExpiryFile::encode(std::uint64_t expires) {
    return std::to_string(expires) + "\n";
}

std::optional<std::uint64_t> ToldExpiryFile::decode(std::string_view file) {
    // At least one digit and the line feed: an empty file, or one cut before its line feed, counts
    // as nothing told.
    if (file.size() < 2 || file.back() != '\n') {
        return std::nullopt;
    }
    const std::string_view digits = file.substr(0, file.size() - 1);
    // Leading zeros are refused so that each expiry has one spelling: "0\n" reads back, "07\n"
    // does not, which keeps decode the exact inverse of encode.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t seconds = 0;
    // from_chars fails on a number beyond 64 bits; one within 64 bits but past kLatestTimestamp is
    // refused as well.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), seconds).ec != std::errc() ||
        seconds > kLatestTimestamp) {
        return std::nullopt;
    }
    return seconds;
}

ToldExpiryFile::ToldExpiryFile(const std::string& folder)
    : file_(StateFile::in(folder, kFileName, kSizeLimit)) {}

bool ToldExpiryFile::told(std::uint64_t expires) const {
    const FileContents contents = file_.read();
    // A file that cannot be read, or does not decode, counts as not told, so the expiry is told
    // again.
    return contents.bytes && decode(*contents.bytes) == expires;
}

std::optional<std::string> ToldExpiryFile::record(std::uint64_t expires) const {
    return file_.write(encode(expires));
}

bool expiryToTell(std::uint64_t expired, const NotificationSettings& settings,
                  const ToldExpiryFile& told, const std::function<bool()>& retried) {
    // retried() is only called when the record cannot be kept; then a check that it reports as a
    // retry tells nothing. With settings.newBuilds off, nothing else is asked.
    return settings.newBuilds && !told.told(expired) && (told.keepable() || !retried());
}

bool tellOfExpiry(std::uint64_t expired, const NotificationWords& words,
                  DesktopNotifications& notifications, const ToldExpiryFile& told) {
    // A notification that was not shown leaves the record unwritten, so a later check tries again.
    if (!notifications.show(expiredCatalogNotification(expired, words))) {
        return false;
    }
    // The notification is already on screen, so a failed record still returns true; a later check
    // may then tell of the same expiry once more.
    if (auto failure = told.record(expired)) {
        printErrorLine(unkeptLine(CheckState::ToldExpiry, told.path(), *failure));
    }
    return true;
}

}  // namespace orvalia
