// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Whether a build of this kind stops the search for the newest one (see newestToTell).
using StopsSearch = std::function<bool(BuildKind kind, std::string_view key)>;
// The first key of each kind that `stops` stops at; the builds it passes are skipped.
NewestBuilds newestBuilds(const std::vector<std::string>& order, const StopsSearch& stops);

// The indexes of the keys of "order" that the picker lists under a release group, and under the
// nightly builds, each in key order.
struct BuildsByKind {
    std::vector<std::size_t> release;
    std::vector<std::size_t> nightly;

    const std::vector<std::size_t>& of(BuildKind kind) const {
        return kind == BuildKind::Release ? release : nightly;
    }
};
BuildsByKind buildsByKind(const std::vector<std::string>& order);

}  // namespace orvalia
