// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "details/update_check.h"

#include <algorithm>
#include <charconv>

#include "details/installer.h"
#include "platform/output.h"

namespace orvalia {

std::optional<std::int64_t> readDecimalInteger(std::string_view text) {
    const bool hasSign = text.starts_with('+') || text.starts_with('-');
    const std::string_view digits = hasSign ? text.substr(1) : text;
    if (digits.empty() ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a leading minus but no plus; keeping the minus lets the most negative value
    // fit.
    const std::string_view number = text.starts_with('-') ? text : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return value;
}

bool shouldOfferUpdate(const CatalogEntry& versionData, std::int64_t version) {
    const auto announced = readDecimalInteger(textValue(versionData, keys::kHelperver));
    return !(announced && *announced == version);
}

void acceptUpdate(const CatalogEntry& versionData, UrlOpener& opener) {
    openCustomURLHelper(versionData, opener);
    printLine(kDeletePressedLine);
}

}  // namespace orvalia
