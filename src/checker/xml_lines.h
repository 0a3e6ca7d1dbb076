// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "checker/report.h"

namespace orvalia::checker {

// Where the parts of an XML catalog stand, by line (from 1): each top-level key, the "order"
// key, and each string listed in "order" (the first time it is listed).
struct XmlLines {
    std::optional<std::size_t> order;
    std::unordered_map<std::string, std::size_t> keys;
    std::unordered_map<std::string, std::size_t> listed;
};

// Scans an XML property list without building it, in time linear in its size. Absent for the
// binary form, which has no lines.
std::optional<XmlLines> scanXmlLines(std::string_view body);

// Gives each finding the line of what it concerns: a listing problem the line where "order"
// lists the key, an entry's problem the line of the entry's key. A finding that names its own
// line (a key given twice) keeps it.
void addFindingLines(CatalogReport& report, const XmlLines& lines);

}  // namespace orvalia::checker
