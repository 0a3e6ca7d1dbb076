// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/catalog.h"

namespace orvalia {

// A phased rollout: the background check tells only a share of installs of a new build at first,
// each install in a bucket of its own for every build, so that a bad build can be halted before
// it reaches everyone; a critical build is told to every install at once. The window lists,
// shows and installs every build regardless: a person's own choice is never held back. The
// background check and the publisher's checker both ask this rule, so that the checker's
// forecast is what the check does.

// 128 random bits drawn once per install (the check keeps them in its state folder). It stays on
// this machine.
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

// The percentage of installs that the background check tells of the build: every install for a
// critical build and for a key without an entry (as for every build without a "rollout"), the
// rollout's share otherwise, and none for a "rollout" that cannot be read.
unsigned toldPercent(const Catalog& catalog, std::string_view key);
// Whether the build is held for every install because its "rollout" cannot be read (and it is not
// critical): a mistyped brake, which the publisher must mend, rather than a stage not yet reached.
bool heldByUnreadableRollout(const Catalog& catalog, std::string_view key);

// The install's bucket for a build: the first 32 bits (big-endian) of libsodium's generichash of
// the build key, keyed with the install id. Stable for a build, independent between builds, so
// that a different share of installs goes first each time.
std::uint32_t phaseBucket(const InstallId& id, std::string_view key);
// Whether the bucket falls below `percent`/100 of the range. Without an id (none could be kept),
// only a full rollout takes the install in: a bucket drawn anew at every check would let a
// partial rollout reach everyone in the end.
bool inPhase(const std::optional<InstallId>& id, std::string_view key, unsigned percent);

// Whether the background check tells this install of the build now: when its bucket falls in the
// share toldPercent gives.
bool toldNow(const Catalog& catalog, std::string_view key, const std::optional<InstallId>& id);

}  // namespace orvalia
