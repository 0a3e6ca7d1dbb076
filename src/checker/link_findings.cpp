// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/link_findings.h"

#include "checker/entry_checks.h"
#include "details/installer.h"
#include "platform/ascii_text.h"
#include "platform/url_parser.h"

namespace orvalia::checker {

// Keeps one Verdict per distinct link in verdicts_. try_emplace inserts a default Verdict only the
// first time a link is seen, so the parser and scheme checks run once however many builds share
// it. The returned reference stays valid as the map grows, because unordered_map does not move its
// elements when it inserts or rehashes.
const LinkFindings::Verdict& LinkFindings::judge(const std::string& link) {
    auto [at, added] = verdicts_.try_emplace(link);
    Verdict& verdict = at->second;
    if (added) {
        // A rejected link is never passed to isInstallableLink, so a rejection always leaves
        // installable false. plainHttp is computed only for an installable link and otherwise
        // stays false.
        verdict.rejection = urlRejection(installerRequest(link));
        verdict.installable = !verdict.rejection && isInstallableLink(link);
        if (verdict.installable) {
            verdict.plainHttp = asciiLowercase(absoluteUrlParts(link)->scheme) == "http";
        }
    }
    return verdict;
}

// Gives the same reasons that check reports, in the same precedence: a parser rejection wins over
// a link that is not absolute. The verdict is shared through judge's cache.
std::string LinkFindings::refusal(const std::string& link) {
    const Verdict& verdict = judge(link);
    if (verdict.rejection) {
        return "rejected by the URL parser";
    }
    return verdict.installable ? std::string() : "not an absolute http or https link";
}

// Overwrites the severity that makeFinding set, so a broken link takes the severity of the place
// where it is used rather than the one its code's table gives.
void LinkFindings::add(FindingCode code, Severity severity, const std::string& key,
                       std::string message) {
    report_.findings.push_back(makeFinding(code, key, std::move(message)));
    report_.findings.back().severity = severity;
}

// Keeps makeFinding's severity for the code, so these findings take the level its table gives.
void LinkFindings::warn(FindingCode code, const std::string& key, std::string message) {
    report_.findings.push_back(makeFinding(code, key, std::move(message)));
}

void LinkFindings::check(const std::string& key, const CatalogEntry& entry,
                         std::string_view linkKey, std::string_view button,
                         Severity brokenSeverity) {
    const std::string name = inQuotes(linkKey);
    const std::string nothing = std::string(button) + " does nothing";
    const auto value = entry.lookup(linkKey);
    if (!value) {
        add(FindingCode::LinkMissing, brokenSeverity, key, name + " is missing: " + nothing);
        return;
    }
    if (!value->asString()) {
        add(FindingCode::LinkNotString, brokenSeverity, key,
            name + " is " + typeName(value->type()) + ", not a string: " + nothing);
        return;
    }
    const std::string link(*value->asString());
    if (link.empty()) {
        add(FindingCode::LinkMissing, brokenSeverity, key, name + " is empty: " + nothing);
        return;
    }
    const Verdict& verdict = judge(link);
    if (verdict.rejection) {
        add(FindingCode::LinkRejected, brokenSeverity, key,
            name + " holds " + *verdict.rejection +
                ": the URL parser rejects the installer request, so " + nothing);
        return;
    }
    if (!verdict.installable) {
        add(FindingCode::LinkNotAbsolute, brokenSeverity, key,
            name + " is not an absolute http or https URL: the app hands it to no installer, so " +
                nothing);
        return;
    }
    if (verdict.plainHttp) {
        warn(FindingCode::LinkNotHttps, key,
             name +
                 " uses http, not https: the package travels unprotected and can be altered on "
                 "the way");
    }
    if (link.find('&') != std::string::npos) {
        warn(FindingCode::LinkSplitsRequest, key,
             name +
                 " holds \"&\": the installer reads what follows it as another parameter of its "
                 "request, not as part of the link");
    }
    if (link.find('#') != std::string::npos) {
        warn(FindingCode::LinkSplitsRequest, key,
             name +
                 " holds \"#\": the installer reads what follows it as its request's fragment, so "
                 "the link it gets ends before it");
    }
}

}  // namespace orvalia::checker
