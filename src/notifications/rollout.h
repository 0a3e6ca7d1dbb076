// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "notifications/check_outcome.h"
#include "notifications/known_builds.h"
#include "notifications/newest_builds.h"
#include "notifications/notification_settings.h"

namespace orvalia {

// A phased rollout: the background check tells only a share of installs of a new build at first,
// each install in a bucket of its own for every build, so that a bad build can be halted before
// it reaches everyone. The window lists, shows and installs every build regardless: a person's
// own choice is never held back.

// 128 random bits drawn once per install (see InstallIdFile). It stays on this machine.
using InstallId = std::array<unsigned char, 16>;

// The whole range when no "rollout" is given.
inline constexpr unsigned kFullRollout = 100;

// What an entry's "rollout" says: the percentage of installs told of the build.
struct Rollout {
    // Absent when the key is present but not a string of a whole number from 0 to 100 ("10%",
    // "0.1", "", "101", an integer): the build is then held for every install, since a mistyped
    // brake must never release a build to everyone.
    std::optional<unsigned> percent;
    bool given = false;  // the entry holds the key at all
};
// An entry that gives "rollout" or "critical" twice holds the build for every install, as an
// unreadable "rollout" does: the XML and binary forms would each take another of the two.
bool phaseKeyGivenTwice(const CatalogEntry& entry);
Rollout readRollout(const CatalogEntry& entry);
// The percentage a "rollout" text gives: decimal digits without a sign, a blank or a leading zero,
// at most 100. Absent for any other text.
std::optional<unsigned> parseRolloutText(std::string_view text);

// The one value of "critical" that marks a build whose news must not wait (unless either key is
// given twice).
inline constexpr std::string_view kCriticalTrue = "true";
bool isCritical(const CatalogEntry& entry);

// The install's bucket for a build: the first 32 bits (big-endian) of libsodium's generichash of
// the build key, keyed with the install id. Stable for a build, independent between builds, so
// that a different share of installs goes first each time.
std::uint32_t phaseBucket(const InstallId& id, std::string_view key);
// Whether the bucket falls below `percent`/100 of the range. Without an id (none could be kept),
// only a full rollout takes the install in: a bucket drawn anew at every check would let a
// partial rollout reach everyone in the end.
bool inPhase(const std::optional<InstallId>& id, std::string_view key, unsigned percent);

// Whether the background check tells this install of the build now: a critical build always,
// another when its rollout takes the install in. A key without an entry is told, as every build
// is without a "rollout".
bool toldNow(const Catalog& catalog, std::string_view key, const std::optional<InstallId>& id);

// The newest build of each kind that the background check may tell this install of, or that it
// knows already: a held newest build does not hide an older one that is told, but a build that
// this install knows does (after a halt, the build it was told of stays its newest, and the one
// below it is no news).
NewestBuilds newestToTell(const Catalog& catalog, const std::vector<std::string>& order,
                          const std::optional<InstallId>& id, const KnownBuilds& known);

// The background check's rule: takeNews over the builds it may tell this install of now
// (newestToTell), and, of each kind the settings announce, the newest build held back by its
// rollout, which stays unknown (NotYetInPhase): widening the rollout tells the installs it takes
// in.
CheckOutcome takePhasedNews(KnownBuilds& known, bool anythingKnown, const Catalog& catalog,
                            const std::vector<std::string>& order,
                            const std::optional<InstallId>& id,
                            const NotificationSettings& settings);

}  // namespace orvalia
