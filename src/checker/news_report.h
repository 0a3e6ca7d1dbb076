// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checker/news_forecast.h"
#include "checker/report.h"

namespace orvalia::checker {

// The forecast of `news` for people, one string per line; catalog text goes through printable.
// `signature`, when keys were given: whether apps built with them accept NEW.
std::vector<std::string> newsTextReport(const NewsForecast& forecast, const std::string& older,
                                        const std::string& newer,
                                        const std::optional<SignatureSummary>& signature);

// The same as one JSON document: "old", "new", "signature" (null without keys; else "source",
// "accepted", "reason" and "keyId"), and "news" and "held" as arrays of builds, each with "kind",
// "key", "rollout" (the percentage, or null when it cannot be read), "rolloutGiven",
// "heldBecause", "critical", "criticalBefore", "percentTold", "percentToldBefore" and
// "percentInAll".
std::string newsJsonReport(const NewsForecast& forecast, const std::string& older,
                           const std::string& newer,
                           const std::optional<SignatureSummary>& signature);

// A share from 0 to 1 as a percentage for people: "10 %", "0.59 %", "< 0.01 %".
std::string percentText(double share);

}  // namespace orvalia::checker
