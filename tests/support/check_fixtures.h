// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "check/known_builds.h"
#include "support/rollout_fixtures.h"

namespace orvalia::testing {

// The builds an install knows, given as release keys and "n:"-marked nightly keys.
inline KnownBuilds knownBuildsOf(const std::vector<std::string>& keys) {
    KnownBuilds known;
    for (const std::string& key : keys) {
        if (key.starts_with("n:")) {
            known.learn(BuildKind::Nightly, key.substr(2));
        } else {
            known.learn(BuildKind::Release, key);
        }
    }
    return known;
}

}  // namespace orvalia::testing
