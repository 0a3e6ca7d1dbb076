// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "catalog/accepted_timestamp.h"

#include <charconv>

#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace orvalia {

std::string AcceptedTimestamp::defaultPath() {
    const std::string folder = appFolder(userStateDirectory());
    return folder.empty() ? std::string() : folder + "/catalog-timestamp";
}

std::optional<std::uint64_t> AcceptedTimestamp::newest() const {
    if (path_.empty()) {
        return std::nullopt;
    }
    const auto text = readFileAtMost(path_, 64).bytes;
    if (!text) {
        return std::nullopt;
    }
    std::string_view digits = *text;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) {
        digits.remove_suffix(1);
    }
    std::uint64_t seconds = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<std::string> AcceptedTimestamp::record(std::uint64_t timestamp) const {
    if (path_.empty()) {
        return "no state folder (neither XDG_STATE_HOME nor HOME is set)";
    }
    // Another instance of the app may have accepted a newer catalog meanwhile.
    if (const auto current = newest(); current && *current >= timestamp) {
        return std::nullopt;
    }
    return writeFileAtomically(path_, std::to_string(timestamp) + "\n");
}

}  // namespace orvalia
