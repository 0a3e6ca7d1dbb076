// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalia {

// The expiry of the last expired catalog that the background check told of, in a file of the
// app's state folder, so that each expired catalog is told of once: a catalog signed again with
// a later expiry, and left to expire in its turn, is told of again.
class ToldExpiryFile {
public:
    static constexpr std::string_view kFileName = "told-expiry";

    // The file: the expiry's seconds since 1970 in decimal digits and a line feed. Anything else
    // does not read back, and counts as nothing told.
    static std::string encode(std::uint64_t expires);
    static std::optional<std::uint64_t> decode(std::string_view file);

    explicit ToldExpiryFile(std::string folder);
    const std::string& path() const { return path_; }

    // Whether the catalog that expires at `expires` was told of already.
    bool told(std::uint64_t expires) const;
    // Keeps `expires` as told of; the reason when it could not be kept. Called while the known
    // builds are held (KnownBuildsFile::Change), as the check holds them while it tells.
    std::optional<std::string> record(std::uint64_t expires) const;

private:
    std::string path_;
};

}  // namespace orvalia
