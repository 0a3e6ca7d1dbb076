#pragma once

#include <array>
#include <cstdlib>
#include <string>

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

}  // namespace orvalia::bench
