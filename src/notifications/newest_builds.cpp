// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "notifications/newest_builds.h"

#include <algorithm>

#include "catalog/grouping.h"
#include "catalog/picker_rows.h"

namespace orvalia {

NewestBuilds newestBuilds(const std::vector<std::string>& order) {
    const PickerSections sections = fileBuilds(order, releaseGroupNames(order));
    NewestBuilds newest;
    // Members are indexes in key order: the smallest first member is the first release listed.
    std::optional<std::size_t> firstRelease;
    for (const PickerGroup& group : sections.releases) {
        if (!group.members.empty()) {
            firstRelease =
                std::min(firstRelease.value_or(group.members.front()), group.members.front());
        }
    }
    if (firstRelease) {
        newest.release = order[*firstRelease];
    }
    if (!sections.nightly.members.empty()) {
        newest.nightly = order[sections.nightly.members.front()];
    }
    return newest;
}

}  // namespace orvalia
