// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/news_forecast.h"

#include <algorithm>
#include <unordered_map>

#include "checker/rollout_findings.h"

namespace orvalia::checker {

namespace {

// The builds of one kind in "order", each key once (a key listed again is never the first told
// there), with the share of installs that the background check may tell of each: a build's
// bucket falls below that share (toldPercent) for that many installs.
struct KindBuilds {
    std::vector<std::string> keys;
    std::unordered_map<std::string, double> told;
};

double toldShare(const NewsCatalog& from, const std::string& key) {
    return toldPercent(from.catalog, key) / static_cast<double>(kFullRollout);
}

KindBuilds kindBuilds(const NewsCatalog& from, BuildKind kind) {
    KindBuilds builds;
    const BuildsByKind all = buildsByKind(from.order);
    for (const std::size_t index : all.of(kind)) {
        const std::string& key = from.order[index];
        if (builds.told.try_emplace(key, toldShare(from, key)).second) {
            builds.keys.push_back(key);
        }
    }
    return builds;
}

// The interval of a uniform bucket in [0, 1) that each build's conditions leave, and the chance
// that every bucket falls in its own.
class BucketIntervals {
public:
    // The bucket lies below `threshold`: the build is told.
    void below(const std::string& key, double threshold) {
        auto& interval = intervals_.try_emplace(key, 0.0, 1.0).first->second;
        interval.second = std::min(interval.second, threshold);
    }
    // The bucket lies at or above `threshold`: the build is held.
    void atLeast(const std::string& key, double threshold) {
        auto& interval = intervals_.try_emplace(key, 0.0, 1.0).first->second;
        interval.first = std::max(interval.first, threshold);
    }
    double probability() const {
        double product = 1;
        for (const auto& [key, interval] : intervals_) {
            product *= std::max(0.0, interval.second - interval.first);
        }
        return product;
    }

private:
    std::unordered_map<std::string, std::pair<double, double>> intervals_;
};

// The share of installs that the older catalog told of `key`: the first build of the kind that
// its rollout took them in for, the one build of the kind they know.
double toldBefore(const KindBuilds& before, const std::string& key) {
    double noneAbove = 1;
    for (const std::string& above : before.keys) {
        const double told = before.told.at(above);
        if (above == key) {
            return told * noneAbove;
        }
        noneAbove *= 1 - told;
    }
    return 0;
}

ForecastBuild describe(const NewsCatalog& older, const NewsCatalog& newer, BuildKind kind,
                       const std::string& key, double share, const KindBuilds& before) {
    ForecastBuild build{.kind = kind,
                        .key = key,
                        .rollout = {},
                        .critical = false,
                        .criticalBefore = false,
                        .heldBecause = std::nullopt,
                        .share = share,
                        .toldBefore = toldBefore(before, key)};
    if (const std::optional<CatalogEntry> entry = entryFor(newer.catalog, key)) {
        build.rollout = readRollout(*entry);
        build.critical = isCritical(*entry);
        build.heldBecause = heldBecause(*entry);
    } else {
        build.rollout.percent = kFullRollout;
    }
    if (const std::optional<CatalogEntry> entry = entryFor(older.catalog, key)) {
        build.criticalBefore = isCritical(*entry);
    }
    return build;
}

}  // namespace

NewsForecast forecastNews(const NewsCatalog& older, const NewsCatalog& newer) {
    NewsForecast forecast;
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        const KindBuilds before = kindBuilds(older, kind);
        const KindBuilds after = kindBuilds(newer, kind);
        // An install is told of after.keys[i] when it is told of that build and of none above
        // it (A), and the older catalog's first build told to it (the one build it knows) is
        // none of these: P(A) less, for each such build s, P(A and s was the one told before).
        double noneAbove = 1;  // P(no build above is told)
        for (std::size_t i = 0; i < after.keys.size() && noneAbove > 0; ++i) {
            const std::string& key = after.keys[i];
            const double toldNow = after.told.at(key);
            double share = toldNow * noneAbove;
            for (std::size_t s = 0; s <= i; ++s) {
                if (!before.told.contains(after.keys[s])) {
                    continue;
                }
                // Each build's bucket must lie in one interval for both at once.
                BucketIntervals both;
                both.below(key, toldNow);
                for (std::size_t j = 0; j < i; ++j) {
                    both.atLeast(after.keys[j], after.told.at(after.keys[j]));
                }
                for (const std::string& above : before.keys) {
                    if (above == after.keys[s]) {
                        break;
                    }
                    both.atLeast(above, before.told.at(above));
                }
                both.below(after.keys[s], before.told.at(after.keys[s]));
                share -= both.probability();
            }
            // Below a billionth, what is left is the rounding of equal shares.
            if (share > 1e-9) {
                forecast.news.push_back(describe(older, newer, kind, key, share, before));
            }
            noneAbove *= 1 - toldNow;
        }
        for (const std::string& key : after.keys) {
            if (after.told.at(key) == 0) {
                forecast.held.push_back(describe(older, newer, kind, key, 0, before));
            }
        }
    }
    return forecast;
}

}  // namespace orvalia::checker
