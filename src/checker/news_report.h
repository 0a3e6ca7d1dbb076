// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "checker/news_forecast.h"

namespace orvalia::checker {

// The forecast of `news` for people, one string per line; catalog text goes through printable.
std::vector<std::string> newsTextReport(const NewsForecast& forecast, const std::string& older,
                                        const std::string& newer);

// The same as one JSON document: "old", "new", and "news" and "held" as arrays of builds, each
// with "kind", "key", "rollout" (the percentage, or null when it cannot be read), "rolloutGiven",
// "critical" and "percentTold".
std::string newsJsonReport(const NewsForecast& forecast, const std::string& older,
                           const std::string& newer);

// A share from 0 to 1 as a percentage for people: "10 %", "0.59 %", "< 0.01 %".
std::string percentText(double share);

}  // namespace orvalia::checker
