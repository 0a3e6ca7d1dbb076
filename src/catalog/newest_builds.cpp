// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/newest_builds.h"

#include <algorithm>

#include "catalog/grouping.h"
#include "catalog/picker_rows.h"

namespace orvalia {

// Files the keys as the picker does, then merges every release group's members into one list. Keys
// listed under no group are left out of both kinds.
BuildsByKind buildsByKind(const std::vector<std::string>& order) {
    PickerSections sections = fileBuilds(order, releaseGroupNames(order));
    BuildsByKind builds;
    for (const PickerGroup& group : sections.releases) {
        builds.release.insert(builds.release.end(), group.members.begin(), group.members.end());
    }
    // Members are indexes in key order within each group; the groups go in their names' order.
    std::ranges::sort(builds.release);
    builds.nightly = std::move(sections.nightly.members);
    return builds;
}

NewestBuilds newestBuilds(const std::vector<std::string>& order, const StopsSearch& stops) {
    const BuildsByKind builds = buildsByKind(order);
    NewestBuilds newest;
    // For each kind, the search walks that kind's builds in key order and keeps the first one
    // `stops` accepts. When it accepts none, that kind stays absent.
    for (const BuildKind kind : {BuildKind::Release, BuildKind::Nightly}) {
        for (const std::size_t index : builds.of(kind)) {
            if (stops(kind, order[index])) {
                (kind == BuildKind::Release ? newest.release : newest.nightly) = order[index];
                break;
            }
        }
    }
    return newest;
}

NewestBuilds newestBuilds(const std::vector<std::string>& order) {
    // Accepting every build makes each kind's newest simply its first key in order.
    return newestBuilds(order, [](BuildKind, std::string_view) { return true; });
}

}  // namespace orvalia
