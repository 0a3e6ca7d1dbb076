// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/minisign_format.h"
#include "checker/report.h"

namespace orvalia::checker {

// What `mirrors` found at one place that serves the catalog: the catalog itself, or a mirror.
struct PlaceReport {
    // `source` is the catalog's file or address; `outcome`, `readError`, `bodyBytes` and
    // `signature` say what was read there, and `findings` what needs the publisher's attention.
    CatalogReport report;
    // The mirror's folder; empty for the catalog itself.
    std::string mirror;
    // Where the app learns of the mirror: the catalog's "mirrors", or the build's own.
    bool builtIn = false;
    // Whether its bytes are not the catalog's.
    bool differs = false;
    // How much older its signature's timestamp is than the catalog's (negative: newer), when
    // both are accepted.
    std::optional<std::int64_t> behind;
    // Its catalog is accepted, and its signature's expiry has passed.
    bool expired = false;

    bool reached() const { return report.outcome != CatalogReport::Outcome::Unreadable; }
    // The app reads what it serves: a catalog of the right shape whose signature it accepts.
    bool accepted() const;
};

struct MirrorWatch {
    PlaceReport catalog;
    std::vector<PlaceReport> mirrors;
    // One line for each entry of "mirrors" that the app passes over (see orvalia-catalog check).
    std::vector<std::string> passedOver;
};

// How far behind the catalog a mirror may be before it needs attention: a day, the daily
// signing job's rhythm.
inline constexpr std::int64_t kMirrorBehindLimit = 24 * 60 * 60;

// Reads the catalog at `source` (a file or an address) and its signature, then, all at once,
// every mirror the app would try after it: those its "mirrors" names and the build's own
// (`builtIn`), each checked against `keys` as the app checks it, at `now` (seconds since 1970).
// Absent, with `problem` set, when the catalog itself could not be read.
std::optional<MirrorWatch> watchMirrors(const std::string& source, std::span<const PublicKey> keys,
                                        const std::string& caFile,
                                        std::span<const std::string> builtIn, std::uint64_t now,
                                        std::string& problem);

// A span of seconds as people say it: "3 days", "5 hours", "12 minutes".
std::string durationText(std::int64_t seconds);

// 1 when any place needs attention (an error among its findings: a mirror unreachable,
// refused, expired or more than a day behind, or the catalog itself refused or expired), else 0.
int exitStatus(const MirrorWatch& watch);

}  // namespace orvalia::checker
