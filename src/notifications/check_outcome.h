// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "notifications/newest_builds.h"

namespace orvalia {

struct NewBuild {
    BuildKind kind = BuildKind::Release;
    std::string key;
    bool operator==(const NewBuild&) const = default;
};

// Why a check did not announce a newest build it had not announced before. A new reason is one
// more enumerator and its text in holdReasonText, which the compiler asks for.
enum class HoldReason {
    FirstCheck,  // nothing was known: the builds there are only taken note of
    NewBuildsOff,
    NightlyBuildsOff,
    NoNotificationService,  // none on the session bus, or it refused the notification
    KnownBuildsUnkept,      // what is known could not be read or written
    NotYetInPhase,          // its "rollout" does not take this install in (yet)
};

// How the check's line gives the reason.
std::string_view holdReasonText(HoldReason reason);

struct HeldBack {
    NewBuild build;
    HoldReason reason = HoldReason::FirstCheck;
    bool operator==(const HeldBack&) const = default;
};

// What one check that got the catalog did with its newest builds.
struct CheckOutcome {
    std::vector<NewBuild> announced;
    std::vector<HeldBack> heldBack;
};

// The check's one line on standard output, in English for scripts and the journal:
//
//   Nothing new.
//   Announced Orvalia 7.13.1.
//   Announced Orvalia 7.13.1; held back Orvalia 7.14-nightly.3 ("Nightly builds" is off).
//
// Builds are named as the picker names them, on one line whatever their keys hold.
std::string outcomeLine(const CheckOutcome& outcome);

}  // namespace orvalia
