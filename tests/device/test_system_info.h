// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_info.h"

namespace orvalia::testing {

// Platform facts as a test sets them; notes which system-control names were read.
class TestSystemInfo final : public SystemInfo {
public:
    // Returns the record tests filled with setField.
    UnameRecord uname() const override { return record; }

    // Every call is logged in reads before the lookup, known name or not. A name missing from
    // integers and a name mapped to nullopt both give nullopt. reads is mutable so this const
    // override can log.
    std::optional<std::int32_t> sysctlInt32(const char* name) const override {
        reads.emplace_back(name);
        const auto found = integers.find(name);
        return found == integers.end() ? std::nullopt : found->second;
    }

    std::string systemVersion() const override { return version; }
    double systemUptime() const override { return uptime; }

    UnameRecord record;
    std::map<std::string, std::optional<std::int32_t>> integers;
    std::string version;
    double uptime = 0;
    mutable std::vector<std::string> reads;
};

// Copies the bytes into the field at offset with no terminator added. A failed size check returns
// from this helper, not from the calling test, and offset plus size is not checked against the
// record.
inline void setField(UnameRecord& record, std::size_t offset, const std::string& bytes) {
    ASSERT_LE(bytes.size(), UnameRecord::kFieldSize);
    std::copy(bytes.begin(), bytes.end(),
              record.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace orvalia::testing
