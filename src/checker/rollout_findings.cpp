// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "checker/rollout_findings.h"

#include "checker/entry_checks.h"
#include "rollout/rollout.h"

namespace orvalia::checker {

namespace {

// A value as a finding names it: a string in quotes, anything else by its type.
std::string valueText(const PlistNode& value) {
    // asString() yields text only for a string node, so a string is shown quoted and any other
    // type (an integer, a boolean) is named only by its type, never by its value.
    if (const auto text = value.asString()) {
        return inQuotes(*text);
    }
    return typeName(value.type());
}

}  // namespace

// The duplicate test comes first: with "rollout" or "critical" given twice, reading either key
// would depend on which copy the lookup finds, so that case gets its own reason before the rollout
// is read at all.
std::optional<std::string> heldBecause(const CatalogEntry& entry) {
    if (phaseKeyGivenTwice(entry)) {
        return "\"rollout\" or \"critical\" is given twice, and nothing says which was meant";
    }
    // A rollout that is given but has no percent is one that readRollout could not read; an absent
    // key (given false) is not a hold.
    if (const Rollout rollout = readRollout(entry); rollout.given && !rollout.percent) {
        // The dereference relies on rollout.given meaning that the "rollout" key is present in the
        // entry.
        return "\"rollout\" is " + valueText(*entry.lookup(keys::kRollout)) +
               ", not a whole percentage from \"0\" to \"100\" in a string";
    }
    return std::nullopt;
}

void checkRolloutKeys(CatalogReport& report, const std::string& key, const CatalogEntry& entry) {
    // Either key given twice is the duplicate-dict-key error, which says what it holds.
    if (phaseKeyGivenTwice(entry)) {
        // Returning here skips every finding below, the critical ones included, so a duplicated
        // key is reported only once, by the duplicate-key error.
        return;
    }
    // With duplicates already returned above, a reason here can only come from an unreadable
    // rollout.
    if (const auto held = heldBecause(entry)) {
        report.findings.push_back(
            makeFinding(FindingCode::RolloutNotPercent, key,
                        *held + ": the background check holds this build for every install, as for "
                                "\"0\" (the window still lists it)"));
    }
    if (const auto value = entry.lookup(keys::kCritical)) {
        const auto text = value->asString();
        // The boolean case is tested first because a boolean is no string: its text is empty, and
        // it would otherwise fall into the generic branch with a less specific message.
        if (value->type() == PLIST_BOOLEAN) {
            report.findings.push_back(makeFinding(
                FindingCode::CriticalNotBoolean, key,
                "\"critical\" is a boolean, not the string \"true\": the build is not critical as "
                "written, so its news waits for its rollout (write <string>true</string>)"));
        } else if (text != kCriticalTrue && text != "false") {
            // An empty text (any non-string node) compares unequal to both strings, so integers,
            // dates and the like land here as well as odd strings such as "yes".
            report.findings.push_back(makeFinding(
                FindingCode::CriticalNotBoolean, key,
                "\"critical\" is " + valueText(*value) +
                    ", neither \"true\" nor \"false\" in a string: the build is not critical, "
                    "so its news waits for its rollout"));
        }
    }
    // An unreadable percent is an empty optional, which also differs from kFullRollout, so a
    // critical build with an unreadable rollout is reported here too.
    const Rollout rollout = readRollout(entry);
    if (isCritical(entry) && rollout.given && rollout.percent != kFullRollout) {
        // Worked cases: percent 0 gives "held by "rollout" "0""; percent 40 gives "staged at
        // "rollout" "40""; no percent gives the unreadable wording. The first comparison is false
        // for an empty optional, so it cannot catch the unreadable case.
        const std::string staged =
            rollout.percent == 0U ? "held by \"rollout\" \"0\""
            : rollout.percent
                ? "staged at \"rollout\" " + inQuotes(std::to_string(*rollout.percent))
                : "held by a \"rollout\" that cannot be read";
        report.findings.push_back(makeFinding(
            FindingCode::CriticalIgnoresRollout, key,
            "Critical and " + staged +
                ": a critical build is told to every install at its next check whatever its "
                "rollout, so this rollout halts nothing (remove \"critical\" to keep the build "
                "staged, or \"rollout\" to say that everyone is told)"));
    }
}

}  // namespace orvalia::checker
