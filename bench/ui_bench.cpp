// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The sheet's list model built for the whole catalog with every group open, against one plain
// sort of the same keys, side by side in one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/picker_list_model.h"
#include "bench_data.h"
#include "catalog/catalog.h"
#include "catalog/grouping.h"

namespace {

using orvalia::bench::catalogKeys;
using orvalia::bench::sortKeys;

// Opens every group of the model, last first so that the rows still to open keep their place.
void openAllGroups(orvalia::PickerListModel& model) {
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = model.index(row);
        if (model.data(index, orvalia::PickerListModel::KindRole).toInt() ==
                static_cast<int>(orvalia::PickerListModel::Kind::Group) &&
            !model.data(index, orvalia::PickerListModel::ExpandedRole).toBool()) {
            model.activate(row);
        }
    }
}

// The keys are copied into the model in each iteration, as the sort copies them.
void sheetModel(benchmark::State& state, int size) {
    const std::vector<std::string>& keys = catalogKeys(size);
    const std::vector<std::string> groups = orvalia::releaseGroupNames(keys);
    orvalia::PickerListModel model;
    model.setContent(keys, groups);
    openAllGroups(model);
    const int rows = model.rowCount();
    if (rows < static_cast<int>(keys.size())) {
        state.SkipWithError("not every build has a row with all groups open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        model.setContent({}, {});
        state.ResumeTiming();
        model.setContent(keys, groups);
        benchmark::DoNotOptimize(model.rowCount());
    }
    if (model.rowCount() != rows) {
        state.SkipWithError("the rebuilt model lost its open groups");
    }
    state.counters["rows"] = rows;
}

}  // namespace

int main(int argc, char** argv) {
    for (int size : orvalia::bench::kCatalogSizes) {
        const std::string suffix = std::to_string(size);
        orvalia::bench::registerTimed("sheet_model/" + suffix, sheetModel, size);
        orvalia::bench::registerTimed("sort_keys/" + suffix, sortKeys, size);
    }
    return orvalia::bench::runRegistered(argc, argv);
}
