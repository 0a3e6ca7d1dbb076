// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvalia::testing {

// The bytes of a file.
std::string readFile(const std::string& path);

// The same property list in binary form.
std::string toBinaryPlist(std::string_view xml);
// The same, with every string `standIn` in it written as `name` (of the same length): a binary
// document that gives a key twice, which no writer of the form makes.
std::string toBinaryPlistRenaming(std::string_view xml, std::string_view standIn,
                                  std::string_view name);

// A catalog in XML form from a compact description, for tests that need many small variations:
// `order` is the raw XML of the "order" value and `entries` the raw XML of the other keys.
std::string catalogXml(std::string_view order, std::string_view entries = "");

// A catalog that lists `keys` in that order, each with an entry that holds only its "version".
std::string versionsCatalog(const std::vector<std::string>& keys);

}  // namespace orvalia::testing
