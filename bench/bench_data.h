// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace orvalia::bench {

// The catalog sizes the build generates, in XML and binary form.
inline constexpr std::array<int, 4> kCatalogSizes = {100, 1000, 10000, 100000};

// Where the generated catalogs live: ORVALIA_BENCH_DATA when set, else the build tree.
inline std::string catalogDirectory() {
    if (const char* dir = std::getenv("ORVALIA_BENCH_DATA"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return ORVALIA_BENCH_DATA_DIR;
}

// "xml" or "binary".
inline std::string catalogPath(const std::string& format, int size) {
    return catalogDirectory() + "/catalog-" + std::to_string(size) + "." +
           (format == "xml" ? "xml" : "bplist");
}

// The "order" keys of the generated catalog of `size` builds, read once.
inline const std::vector<std::string>& catalogKeys(int size) {
    static std::map<int, std::vector<std::string>> cache;
    auto [it, inserted] = cache.try_emplace(size);
    if (inserted) {
        std::ifstream in(catalogPath("binary", size), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        it->second = readCatalog(std::span<const char>(bytes)).order;
    }
    return it->second;
}

// The floor the grouping and the sheet's model are held against: one sort of the same keys,
// copied per iteration as they are.
inline void sortKeys(benchmark::State& state, int size) {
    const std::vector<std::string>& keys = catalogKeys(size);
    for (auto _ : state) {
        std::vector<std::string> copy = keys;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}

inline double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Registers a benchmark timed in milliseconds and summed up by its fastest repetition.
template <class Function, class... Args>
benchmark::internal::Benchmark* registerTimed(const std::string& name, Function function,
                                              Args... args) {
    return benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", minimum);
}

// Runs what was registered, with Google Benchmark's own command line.
inline int runRegistered(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvalia::bench
