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

// Any kind other than Release is named "nightly"; the text and JSON reports use the same two
// names.
std::string_view kindName(BuildKind kind) {
    return kind == BuildKind::Release ? "release" : "nightly";
}

// A recorded reason for holding wins over the percentage, and a missing percentage without a
// reason still reads as held; for example, percent 25 with `given` false reads "rollout 25 % (none
// given)".
std::string rolloutText(const ForecastBuild& build) {
    if (build.heldBecause) {
        return "held: " + printable(*build.heldBecause);
    }
    if (!build.rollout.percent) {
        return "rollout cannot be read, held";
    }
    return "rollout " + std::to_string(*build.rollout.percent) + " %" +
           (build.rollout.given ? "" : " (none given)");
}

// Shares below a billionth are the rounding of equal shares.
bool someShare(double share) {
    return share > 1e-9;
}

// Who is told of a build that becomes news: at the next check, and in all when some were told
// before.
std::string toldText(const ForecastBuild& build) {
    // The total is shown only when some installs were told before: shares 0.3 and 0.2 read "50 %
    // of installs in all: 30 % at their next check, 20 % told before".
    if (!someShare(build.toldBefore)) {
        return percentText(build.share) + " of installs at their next check";
    }
    return percentText(build.share + build.toldBefore) +
           " of installs in all: " + percentText(build.share) + " at their next check, " +
           percentText(build.toldBefore) + " told before";
}

}  // namespace

// Prints two decimals, then trims trailing zeros and a bare point: 0.125 gives "12.50" and then
// "12.5 %", and 0.1 gives "10.00", "10." and then "10 %".
std::string percentText(double share) {
    const double percent = share * 100;
    // Without this case a tiny positive share would print "0.00" and trim to "0 %", which would
    // read as nobody.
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

// The lines come in a fixed order: the signature verdict, the builds that become news (or a line
// saying there are none), the held builds, and a closing note on what the shares are of.
std::vector<std::string> newsTextReport(const NewsForecast& forecast, const std::string& older,
                                        const std::string& newer,
                                        const std::optional<SignatureSummary>& signature) {
    std::vector<std::string> lines;
    // An accepted signature shows its key id, or nothing when it has none. A refused one adds a
    // line saying the forecast below holds only once NEW is signed right.
    if (signature && signature->accepted) {
        lines.push_back("Signature of NEW: " + printable(signature->source) + " good (key " +
                        signature->keyId.value_or("") + ")");
    } else if (signature) {
        lines.push_back("Signature of NEW: " + printable(signature->source) +
                        " refused: " + printable(signature->reason));
        lines.push_back(
            "Apps built with the keys given refuse NEW and keep the catalog they have, so they "
            "are told of nothing. Once NEW is signed right:");
    }
    const std::string from = "From " + printable(older) + " to " + printable(newer);
    if (forecast.news.empty()) {
        lines.push_back(from + ", the background check tells of no build.");
    } else {
        lines.push_back(from + ", the background check tells of:");
        for (const ForecastBuild& build : forecast.news) {
            lines.push_back("  " + printable(buildLabel(build.key)) + " (" +
                            std::string(kindName(build.kind)) + "), " + rolloutText(build) +
                            (build.critical ? ", critical" : ", not critical") + ": " +
                            toldText(build));
            // This extra line is shown only for a build that became critical in the newer catalog
            // while some installs already knew of it, since those installs are not told again.
            if (build.critical && !build.criticalBefore && someShare(build.toldBefore)) {
                lines.push_back("    The " + percentText(build.toldBefore) +
                                " told of it before it was critical are not told again.");
            }
        }
    }
    if (!forecast.held.empty()) {
        lines.push_back("Held for every install (the window still lists them):");
        // The share told before is appended only when it is above a billionth; otherwise the held
        // line ends at its rollout text.
        for (const ForecastBuild& build : forecast.held) {
            lines.push_back("  " + printable(buildLabel(build.key)) + " (" +
                            std::string(kindName(build.kind)) + "), " + rolloutText(build) +
                            (someShare(build.toldBefore) ? "; " + percentText(build.toldBefore) +
                                                               " of installs were told "
                                                               "of it before"
                                                         : ""));
        }
    }
    // The note on what the shares mean is shown only when at least one build is listed as news.
    if (!forecast.news.empty()) {
        lines.push_back(
            "Shares are of the installs that checked OLD, with news of the kind switched on.");
    }
    return lines;
}

std::string newsJsonReport(const NewsForecast& forecast, const std::string& older,
                           const std::string& newer,
                           const std::optional<SignatureSummary>& signature) {
    using json = nlohmann::ordered_json;
    // Rounds a share to four decimals of a percent: 0.123456789 times 1e6 rounds to 123457, which
    // over 1e4 gives 12.3457.
    const auto percent = [](double share) { return std::round(share * 1e6) / 1e4; };
    // Both lists are written with the same fields, and every absent optional becomes JSON null.
    const auto builds = [&percent](const std::vector<ForecastBuild>& list) {
        json array = json::array();
        for (const ForecastBuild& build : list) {
            array.push_back({
                {"kind", kindName(build.kind)},
                {"key", build.key},
                {"rollout", build.rollout.percent ? json(*build.rollout.percent) : json(nullptr)},
                {"rolloutGiven", build.rollout.given},
                {"heldBecause", build.heldBecause ? json(*build.heldBecause) : json(nullptr)},
                {"critical", build.critical},
                {"criticalBefore", build.criticalBefore},
                {"percentTold", percent(build.share)},
                {"percentToldBefore", percent(build.toldBefore)},
                {"percentInAll", percent(build.share + build.toldBefore)},
            });
        }
        return array;
    };
    // ordered_json keeps keys in the order written here. "signature" is null without a summary,
    // and its "reason" is null when the signature was accepted.
    const json document = {
        {"old", older},
        {"new", newer},
        {"signature",
         signature ? json{{"source", signature->source},
                          {"accepted", signature->accepted},
                          {"reason", signature->accepted ? json(nullptr) : json(signature->reason)},
                          {"keyId", signature->keyId ? json(*signature->keyId) : json(nullptr)}}
                   : json(nullptr)},
        {"news", builds(forecast.news)},
        {"held", builds(forecast.held)},
    };
    // Indents by two spaces and leaves non-ASCII text unescaped; the replace handler puts U+FFFD
    // in place of invalid UTF-8 from catalog text instead of throwing.
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvalia::checker
