// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "check/check_lines.h"

#include "catalog/picker_rows.h"
#include "catalog/signature_check.h"
#include "notifications/shown_text.h"

namespace orvalia {

namespace {

// Names a build as the picker does (buildLabel), joined onto one line by shownText, so a key that
// holds line breaks cannot split the printed line.
std::string name(const NewBuild& build) {
    return shownText(buildLabel(build.key), TextLines::Join);
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // Traced for three items: i=1 gets ", " and i=2, the last, gets " and ", giving "A, B
            // and C"; two items get only " and "; an empty list gives an empty string.
            text += i + 1 == items.size() ? " and " : ", ";
        }
        text += items[i];
    }
    return text;
}

}  // namespace

std::string expiredLine(std::uint64_t expires) {
    return "The catalog expired on " + utcTime(expires) + ": newer builds may exist.";
}

std::string_view holdReasonText(HoldReason reason) {
    switch (reason) {
        case HoldReason::FirstCheck:
            return "first check, only taken note of";
        case HoldReason::NewBuildsOff:
            return "\"New builds\" is off";
        case HoldReason::NightlyBuildsOff:
            return "\"Nightly builds\" is off";
        case HoldReason::NoNotificationService:
            return "no notification service took it";
        case HoldReason::KnownBuildsUnkept:
            return "the known builds cannot be kept";
        case HoldReason::NotYetInPhase:
            return "not yet in phase";
        case HoldReason::RolloutUnreadable:
            return "its rollout cannot be read, so it is held for every install";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a new
    // enumerator without its text draws a compiler warning.
    return {};
}

std::string outcomeLine(const CheckOutcome& outcome, std::string_view mirror) {
    // So that a journal tells which place the catalog came from.
    const std::string end = mirror.empty() ? "." : " (from a mirror: " + std::string(mirror) + ").";
    // Only when both lists are empty; a check that held back every build still prints a "Held
    // back" line.
    if (outcome.announced.empty() && outcome.heldBack.empty()) {
        return "Nothing new" + end;
    }
    std::vector<std::string> announced;
    for (const NewBuild& build : outcome.announced) {
        announced.push_back(name(build));
    }
    std::vector<std::string> held;
    for (const HeldBack& hold : outcome.heldBack) {
        held.push_back(name(hold.build) + " (" + std::string(holdReasonText(hold.reason)) + ")");
    }
    std::string line;
    if (!announced.empty()) {
        line = "Announced " + listed(announced);
    }
    if (!held.empty()) {
        // With nothing announced, the held-back list opens the line with a capital; otherwise it
        // follows a semicolon, as in "Announced A; held back B (reason)".
        line += (line.empty() ? "Held back " : "; held back ") + listed(held);
    }
    return line + end;
}

std::string windowLine(const StartProblem& problem) {
    // `started` tells the two cases apart: the window did start, but only inside the check's own
    // service.
    return (problem.started ? "The window runs inside the check's service, which ends it with "
                              "the check: "
                            : "Cannot open the window: ") +
           problem.reason;
}

std::string unkeptLine(CheckState state, std::string_view path, std::string_view reason) {
    std::string_view what;
    switch (state) {
        case CheckState::KnownBuilds:
            what = "the known builds";
            break;
        case CheckState::InstallIdentity:
            what = "the install id";
            break;
        case CheckState::ToldExpiry:
            what = "the expiry told of";
            break;
    }
    // `what` stays empty only for a value outside the three enumerators.
    return "Cannot keep " + std::string(what) + " in " + std::string(path) + ": " +
           std::string(reason);
}

}  // namespace orvalia
