// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvalia {

// The newest signature timestamp that this user has accepted, kept in one small file so that an
// older catalog, even a genuinely signed one, is refused later (no rollback).
class AcceptedTimestamp {
public:
    explicit AcceptedTimestamp(std::string path) : path_(std::move(path)) {}

    // The default place: orvalia-helper/catalog-timestamp in the user's state folder.
    static std::string defaultPath();

    const std::string& path() const { return path_; }

    // Absent when nothing was accepted yet, or the file cannot be read.
    std::optional<std::uint64_t> newest() const;

    // Records `timestamp` unless a newer one is already recorded; the file is replaced
    // atomically. The error's description when it could not be written.
    std::optional<std::string> record(std::uint64_t timestamp) const;

private:
    std::string path_;
};

}  // namespace orvalia
