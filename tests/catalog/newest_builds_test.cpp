// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/newest_builds.h"

#include <gtest/gtest.h>

namespace orvalia {
namespace {

struct NewestCase {
    const char* name;
    std::vector<std::string> order;
    std::optional<std::string> release;
    std::optional<std::string> nightly;
};

class Newest : public ::testing::TestWithParam<NewestCase> {};

TEST_P(Newest, IsTheFirstKeyThePickerFilesThere) {
    const NewestBuilds newest = newestBuilds(GetParam().order);
    EXPECT_EQ(newest.release, GetParam().release);
    EXPECT_EQ(newest.nightly, GetParam().nightly);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Newest,
    ::testing::Values(
        NewestCase{"Empty", {}, std::nullopt, std::nullopt},
        NewestCase{"ReleaseAndNightly",
                   {"7.14-nightly.2", "7.13.1", "7.13.0", "7.14-nightly.1"},
                   "7.13.1",
                   "7.14-nightly.2"},
        // The first in "order", not the group the picker shows first.
        NewestCase{"OrderOverGroupOrder", {"7.12.5", "7.13.0"}, "7.12.5", std::nullopt},
        NewestCase{"KeysListedNowhereAreSkipped", {"beta", "", "7.13.0"}, "7.13.0", std::nullopt},
        NewestCase{"OnlyNightlies", {"nightly-3", "nightly-2"}, std::nullopt, "nightly-3"},
        NewestCase{
            "NightlyIsCaseSensitive", {"7.14-Nightly", "7.13.0"}, "7.14-Nightly", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvalia
