// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/loader.h"
#include "check/linked.h"
#include "notifications/notification_settings.h"
#include "notifications/notification_texts.h"
#include "platform/desktop_notifications.h"
#include "platform/state_file.h"

namespace orvalia {

// A catalog whose signature has expired, as the background check tells of it: a line before its
// usual one at every check (expiredLine), and one notification for each expiry, so that a server
// that keeps serving its last signed catalog cannot keep an install on it unseen.

// When the catalog's signature expired, if that has passed: as the window judges it
// (catalogExpiredAt, by this machine's clock).
std::optional<std::uint64_t> expiredAt(const LoadedCatalog& catalog);

// The expiry of the last expired catalog that the check told of, in a file of the app's state
// folder (StateFile), so that each expired catalog is told of once: a catalog signed again with
// a later expiry, and left to expire in its turn, is told of again.
class ToldExpiryFile {
public:
    static constexpr std::string_view kFileName = "told-expiry";

    // The file: the expiry's seconds since 1970 in decimal digits and a line feed. Anything else
    // does not read back, and counts as nothing told.
    static std::string encode(std::uint64_t expires);
    static std::optional<std::uint64_t> decode(std::string_view file);

    // `folder` is the app's state folder, empty when there is none.
    explicit ToldExpiryFile(const std::string& folder);
    const std::string& path() const { return file_.path(); }

    // Whether the catalog that expires at `expires` was told of already.
    bool told(std::uint64_t expires) const;
    // Keeps `expires` as told of; the reason when it could not be kept.
    std::optional<std::string> record(std::uint64_t expires) const;
    // Whether a record could be kept at all (no folder stands in the file's place).
    bool keepable() const { return file_.replaceable(); }

private:
    StateFile file_;
};

// Whether the expiry at `expired` is still to be told of: not yet told, and "New builds" on (the
// person who turned the news off is told nothing). Where the expiry told of cannot be kept, only
// at a check that is no retry (`retried` asks the service manager, only then), so that the
// notification comes once a day rather than at every check.
bool expiryToTell(std::uint64_t expired, const NotificationSettings& settings,
                  const ToldExpiryFile& told, const std::function<bool()>& retried);

// Tells of the expiry: shows its notification and, once shown, records it as told (a record that
// fails costs a line on standard error). Whether it was shown. Called while the known builds are
// held (KnownBuildsFile::Change), so that two checks at once tell of an expiry once.
bool tellOfExpiry(std::uint64_t expired, const NotificationWords& words,
                  DesktopNotifications& notifications, const ToldExpiryFile& told);

}  // namespace orvalia
