// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/newest_builds.h"
#include "rollout/rollout.h"

namespace orvalia::checker {

// A catalog as the background check reads it.
struct NewsCatalog {
    Catalog catalog;
    std::vector<std::string> order;
};

// A build of the newer catalog, as the background check tells of it.
struct ForecastBuild {
    BuildKind kind = BuildKind::Release;
    std::string key;
    Rollout rollout;
    bool critical = false;
    bool criticalBefore = false;  // the older catalog marked it critical already
    // Why the build is held for every install although its "rollout" is not "0"; none else.
    std::optional<std::string> heldBecause;
    // The shares of installs, from 0 to 1, of those that checked the older catalog with news of
    // the kind on: told of the build at their next check, and told of it before (by the older
    // catalog), who are not told again.
    double share = 0;
    double toldBefore = 0;
};

// What the background check tells going from `older` to `newer`: each build that becomes news
// for some installs, release builds first, each kind in "order"; and the builds that `newer`
// holds for every install (halted, or a "rollout" that cannot be read). Exact for installs
// that know of one build of each kind, the one `older` told them of: each install's buckets are
// independent between builds, so the shares follow from the rollouts alone.
struct NewsForecast {
    std::vector<ForecastBuild> news;
    std::vector<ForecastBuild> held;
};
NewsForecast forecastNews(const NewsCatalog& older, const NewsCatalog& newer);

}  // namespace orvalia::checker
