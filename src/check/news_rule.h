// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/newest_builds.h"
#include "check/check_lines.h"
#include "check/known_builds.h"
#include "check/linked.h"
#include "notifications/notification_settings.h"
#include "rollout/rollout.h"

namespace orvalia {

// What the background check takes for news.

// The newest builds that are news, release first: those to announce (in `announced`, until the
// check finds whether their notifications could be shown), and those held back, which
// become known at once (all of them when nothing was known before, so that the first check says
// nothing, and those the settings keep quiet: "New builds" off, or a nightly build without
// "Nightly builds"). Builds known already are neither. The news to announce stays unknown until
// its notification was shown.
CheckOutcome takeNews(KnownBuilds& known, bool anythingKnown, const NewestBuilds& newest,
                      const NotificationSettings& settings);

// The newest build of each kind that the background check may tell this install of, or that it
// knows already: a held newest build does not hide an older one that is told, but a build that
// this install knows does (after a halt, the build it was told of stays its newest, and the one
// below it is no news).
NewestBuilds newestToTell(const Catalog& catalog, const std::vector<std::string>& order,
                          const std::optional<InstallId>& id, const KnownBuilds& known);

// The background check's rule: takeNews over the builds it may tell this install of now
// (newestToTell), and, of each kind the settings announce, the newest build held back by its
// rollout, which stays unknown (NotYetInPhase, or RolloutUnreadable for a "rollout" that cannot
// be read): widening the rollout tells the installs it takes in. What is listed behind a known
// build becomes known (KnownBuilds::learnListedBehind); the check does the same once the news
// it announces is known.
CheckOutcome takePhasedNews(KnownBuilds& known, bool anythingKnown, const Catalog& catalog,
                            const std::vector<std::string>& order,
                            const std::optional<InstallId>& id,
                            const NotificationSettings& settings);

}  // namespace orvalia
