// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
// The catalog's logic against its floors, side by side in one run: the load path against
// libplist's own parse of the same bytes, and the release grouping against one plain sort of the
// same keys. The catalogs come from generate_catalog.py, built into the build tree.

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench_data.h"
#include "catalog/catalog.h"
#include "catalog/grouping.h"

namespace {

using orvalia::bench::catalogKeys;
using orvalia::bench::catalogPath;
using orvalia::bench::kCatalogSizes;
using orvalia::bench::sortKeys;

// Catalogs are read once and kept for the whole run, so no benchmark pays for the disk.
const std::string& catalogBytes(const std::string& format, int size) {
    static std::map<std::pair<std::string, int>, std::string> cache;
    auto [it, inserted] = cache.try_emplace({format, size});
    if (inserted) {
        std::ifstream in(catalogPath(format, size), std::ios::binary);
        it->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return it->second;
}

// Body bytes to a parsed, shape-checked catalog, as a download's completion does it; the tree
// is freed at the end of each iteration, as the floor frees its own.
void loadPath(benchmark::State& state, const std::string& format, int size) {
    const std::string& bytes = catalogBytes(format, size);
    if (orvalia::readCatalog(std::span<const char>(bytes)).outcome !=
        orvalia::CatalogReading::Outcome::Loaded) {
        state.SkipWithError("the generated catalog does not load");
        return;
    }
    for (auto _ : state) {
        auto reading = orvalia::readCatalog(std::span<const char>(bytes));
        benchmark::DoNotOptimize(reading);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}

// libplist's own parse and free of the same bytes: the floor of any load path built on it.
void plistFromMemory(benchmark::State& state, const std::string& format, int size) {
    const std::string& bytes = catalogBytes(format, size);
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        if (root == nullptr) {
            state.SkipWithError("libplist rejected the generated catalog");
            break;
        }
        plist_free(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}

// Both grouping benchmarks copy the keys in each iteration, so the copy weighs the same on both
// sides of the ratio.
void releaseGroupNames(benchmark::State& state, int size) {
    const std::vector<std::string>& keys = catalogKeys(size);
    for (auto _ : state) {
        std::vector<std::string> copy = keys;
        auto groups = orvalia::releaseGroupNames(copy);
        benchmark::DoNotOptimize(groups);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const char* format : {"xml", "binary"}) {
        for (int size : kCatalogSizes) {
            const std::string suffix = std::string(format) + "/" + std::to_string(size);
            orvalia::bench::registerTimed("load_path/" + suffix, loadPath, format, size);
            orvalia::bench::registerTimed("plist_from_memory/" + suffix, plistFromMemory, format,
                                          size);
        }
    }
    for (int size : kCatalogSizes) {
        const std::string suffix = std::to_string(size);
        orvalia::bench::registerTimed("preparegrp/" + suffix, releaseGroupNames, size);
        orvalia::bench::registerTimed("sort_keys/" + suffix, sortKeys, size);
    }

    return orvalia::bench::runRegistered(argc, argv);
}
