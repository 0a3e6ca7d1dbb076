// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalog/catalog.h"
#include "checker/report.h"

namespace orvalia::checker {

// The links that the details panel hands to the installer: whether the installer gets the
// request each forms, and what is wrong with one it gets. Builds of a catalog mostly share one
// helper link, so each distinct link is judged once.
class LinkFindings {
public:
    explicit LinkFindings(CatalogReport& report) : report_(report) {}

    // Adds the findings of the entry's `linkKey` ("link" or "helperfirmwarelink"), which
    // `button` hands over: a link the installer never gets has `brokenSeverity`.
    void check(const std::string& key, const CatalogEntry& entry, std::string_view linkKey,
               std::string_view button, Severity brokenSeverity);

    // Why pressing the button hands the installer nothing, for the report of a build's panel;
    // empty when the installer gets the request.
    std::string refusal(const std::string& link);

private:
    struct Verdict {
        std::optional<std::string> rejection;  // why the URL parser refuses the request
        bool installable = false;              // the installer may receive the link
        bool plainHttp = false;
    };

    const Verdict& judge(const std::string& link);
    // A link the installer gets, with the severity its table gives; one it never gets, with the
    // severity where it is used.
    void warn(FindingCode code, const std::string& key, std::string message);
    void add(FindingCode code, Severity severity, const std::string& key, std::string message);

    CatalogReport& report_;
    std::unordered_map<std::string, Verdict> verdicts_;
};

}  // namespace orvalia::checker
