// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/news_report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "catalog/picker_rows.h"
#include "checker/text_report.h"

namespace orvalia::checker {

namespace {

std::string_view kindName(BuildKind kind) {
    return kind == BuildKind::Release ? "release" : "nightly";
}

std::string rolloutText(const Rollout& rollout) {
    if (!rollout.percent) {
        return "rollout cannot be read, held";
    }
    return "rollout " + std::to_string(*rollout.percent) + " %" +
           (rollout.given ? "" : " (none given)");
}

}  // namespace

std::string percentText(double share) {
    const double percent = share * 100;
    if (percent > 0 && percent < 0.01) {
        return "< 0.01 %";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", percent);
    std::string shown = text;
    // Whole and tenth percentages read as written: "10 %", "12.5 %".
    while (shown.ends_with('0')) {
        shown.pop_back();
    }
    if (shown.ends_with('.')) {
        shown.pop_back();
    }
    return shown + " %";
}

std::vector<std::string> newsTextReport(const NewsForecast& forecast, const std::string& older,
                                        const std::string& newer) {
    std::vector<std::string> lines;
    const std::string from = "From " + printable(older) + " to " + printable(newer);
    if (forecast.news.empty()) {
        lines.push_back(from + ", the background check tells of no build.");
    } else {
        lines.push_back(from + ", the background check tells of:");
        for (const ForecastBuild& build : forecast.news) {
            lines.push_back("  " + printable(buildLabel(build.key)) + " (" +
                            std::string(kindName(build.kind)) + "), " + rolloutText(build.rollout) +
                            (build.critical ? ", critical" : ", not critical") + ": " +
                            percentText(build.share) + " of installs at their next check");
        }
    }
    if (!forecast.held.empty()) {
        lines.push_back("Held for every install (the window still lists them):");
        for (const ForecastBuild& build : forecast.held) {
            lines.push_back("  " + printable(buildLabel(build.key)) + " (" +
                            std::string(kindName(build.kind)) + "), " + rolloutText(build.rollout));
        }
    }
    lines.push_back(
        "Shares are of the installs that checked OLD, with news of the kind switched on.");
    return lines;
}

std::string newsJsonReport(const NewsForecast& forecast, const std::string& older,
                           const std::string& newer) {
    using json = nlohmann::ordered_json;
    const auto builds = [](const std::vector<ForecastBuild>& list) {
        json array = json::array();
        for (const ForecastBuild& build : list) {
            array.push_back({
                {"kind", kindName(build.kind)},
                {"key", build.key},
                {"rollout", build.rollout.percent ? json(*build.rollout.percent) : json(nullptr)},
                {"rolloutGiven", build.rollout.given},
                {"critical", build.critical},
                {"percentTold", std::round(build.share * 1e6) / 1e4},
            });
        }
        return array;
    };
    const json document = {
        {"old", older},
        {"new", newer},
        {"news", builds(forecast.news)},
        {"held", builds(forecast.held)},
    };
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvalia::checker
