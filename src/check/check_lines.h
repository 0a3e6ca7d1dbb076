// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/newest_builds.h"
#include "check/linked.h"
#include "platform/program_start.h"

namespace orvalia {

// Every line the background check prints, in English for scripts and the journal. A load that
// fails prints the loader's own line (catalog/loader.h, catalog/signature_check.h), exactly as the
// window does.

// On standard output, the one line of a check that leaves the catalog for its next run.
inline constexpr std::string_view kMeteredLine =
    "The connection is metered: the check waits for its next run.";
inline constexpr std::string_view kUnreachableLine =
    "The catalog server cannot be reached: the check waits for its next run.";

// On standard output, before the outcome line: "The catalog expired on 2026-12-11 14:40:00 UTC:
// newer builds may exist."
std::string expiredLine(std::uint64_t expires);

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
    RolloutUnreadable,      // its "rollout" cannot be read: held for every install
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

// The check's one line on standard output once it has the catalog:
//
//   Nothing new.
//   Announced Orvalia 7.13.1.
//   Announced Orvalia 7.13.1; held back Orvalia 7.14-nightly.3 ("Nightly builds" is off).
//   Nothing new (from a mirror: https://mirror.example.org/orvalia/).
//
// Builds are named as the picker names them, on one line whatever their keys hold. `mirror` is
// the mirror the catalog came from (its folder); empty for the build's own host.
std::string outcomeLine(const CheckOutcome& outcome, std::string_view mirror);

// The check's state files, each of which may fail to be kept.
enum class CheckState {
    KnownBuilds,      // the window prints its line too
    InstallIdentity,  // without an id only builds without a partial rollout are told of
    ToldExpiry,
};

// On standard error, when the window a click asks for could not be opened, or only inside the
// check's own service: "Cannot open the window: REASON", "The window runs inside the check's
// service, which ends it with the check: REASON".
std::string windowLine(const StartProblem& problem);

// On standard error, when a state file cannot be kept: "Cannot keep the known builds in PATH:
// REASON".
std::string unkeptLine(CheckState state, std::string_view path, std::string_view reason);

}  // namespace orvalia
