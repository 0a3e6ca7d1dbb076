// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvalia {

// The two kinds of build a person can be told of.
enum class BuildKind { Release, Nightly };

// The newest builds of a catalog, as the version picker files its keys.
struct NewestBuilds {
    // The first key of "order" that the picker lists under a release group.
    std::optional<std::string> release;
    // The first key that it lists under the nightly builds.
    std::optional<std::string> nightly;

    const std::optional<std::string>& of(BuildKind kind) const {
        return kind == BuildKind::Release ? release : nightly;
    }
};
NewestBuilds newestBuilds(const std::vector<std::string>& order);

}  // namespace orvalia
