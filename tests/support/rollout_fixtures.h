// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "rollout/rollout.h"
#include "support/fixtures.h"

namespace orvalia::testing {

// The install id of the bytes 00 01 ... 0f. Its buckets, in percent of the range: 7.13.2 62.86,
// 7.13.1 0.59, 7.13.0 48.74, 7.14-nightly.2 87.36, 7.14-nightly.1 15.16.
inline constexpr InstallId kCountingInstallId = {0, 1, 2,  3,  4,  5,  6,  7,
                                                 8, 9, 10, 11, 12, 13, 14, 15};

// `count` install identifiers drawn from a fixed seed, so that a test over them cannot fail by
// chance. Needs sodium_init() first.
inline std::vector<InstallId> drawnInstallIds(std::size_t count, unsigned char seedByte) {
    std::array<unsigned char, randombytes_SEEDBYTES> seed{};
    seed[0] = seedByte;
    std::vector<InstallId> ids(count);
    randombytes_buf_deterministic(ids.data(), ids.size() * sizeof(InstallId), seed.data());
    return ids;
}

// The catalog that catalogXml(order, entries) gives, read; its keys in `keys` when asked for.
inline Catalog catalogOf(const std::string& order, const std::string& entries,
                         std::vector<std::string>* keys = nullptr) {
    const std::string xml = catalogXml(order, entries);
    CatalogReading reading = readCatalog(std::span<const char>(xml.data(), xml.size()));
    EXPECT_EQ(reading.outcome, CatalogReading::Outcome::Loaded) << xml;
    if (keys != nullptr) {
        *keys = reading.order;
    }
    return std::move(reading.catalog).value();
}

// An entry under `key` that holds the raw XML of its other keys.
inline std::string entryXml(const std::string& key, const std::string& keys) {
    return "<key>" + key + "</key><dict><key>version</key><string>" + key + "</string>" + keys +
           "</dict>";
}

// An entry's "rollout" and "critical" keys with the raw XML of their values.
inline std::string rolloutXml(const std::string& valueXml) {
    return "<key>rollout</key>" + valueXml;
}
inline std::string criticalXml(const std::string& valueXml) {
    return "<key>critical</key>" + valueXml;
}

}  // namespace orvalia::testing
