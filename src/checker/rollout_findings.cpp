// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/rollout_findings.h"

#include "checker/entry_checks.h"
#include "rollout/rollout.h"

namespace orvalia::checker {

namespace {

// A value as a finding names it: a string in quotes, anything else by its type.
std::string valueText(const PlistNode& value) {
    if (const auto text = value.asString()) {
        return inQuotes(*text);
    }
    return typeName(value.type());
}

}  // namespace

void checkRolloutKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry) {
    if (const Rollout rollout = readRollout(entry); rollout.given && !rollout.percent) {
        report.findings.push_back(makeFinding(
            FindingCode::RolloutNotPercent, key,
            "\"rollout\" is " + valueText(*entry.lookup(keys::kRollout)) +
                ", not a whole percentage from \"0\" to \"100\" in a string: the background "
                "check holds this build for every install, as for \"0\" (the window still "
                "lists it)"));
    }
    if (const auto value = entry.lookup(keys::kCritical)) {
        const auto text = value->asString();
        if (text != kCriticalTrue && text != "false") {
            report.findings.push_back(makeFinding(
                FindingCode::CriticalNotBoolean, key,
                "\"critical\" is " + valueText(*value) +
                    ", neither \"true\" nor \"false\" in a string: the build is not critical, "
                    "so its news waits for its rollout"));
        }
    }
}

}  // namespace orvalia::checker
