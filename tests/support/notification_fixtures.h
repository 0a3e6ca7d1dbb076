// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "notifications/known_builds.h"
#include "notifications/rollout.h"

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

// `count` install identifiers drawn from a fixed seed, so that a test over them cannot fail by
// chance. Needs sodium_init() first.
inline std::vector<InstallId> drawnInstallIds(std::size_t count, unsigned char seedByte) {
    std::array<unsigned char, randombytes_SEEDBYTES> seed{};
    seed[0] = seedByte;
    std::vector<InstallId> ids(count);
    randombytes_buf_deterministic(ids.data(), ids.size() * sizeof(InstallId), seed.data());
    return ids;
}

}  // namespace orvalia::testing
