// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalia {

// A nightly build is marked by "nightly" anywhere in its entry key (case-sensitive).
bool isNightly(std::string_view key);

// A release key's group name: its first two dot-separated parts joined by "." ("1.2" for
// "1.2.0", "1." for "1..2"). Absent for a nightly key and for a key without ".". The name is a
// prefix of the key, so the view points into `key`.
std::optional<std::string_view> groupName(std::string_view key);

// The form under which group names are compared for equality and order: the canonically
// composed (NFC) form. ASCII, and text that is not valid UTF-8, compare as they are.
std::string canonicalForm(std::string_view text);

// The unique release group names of `keys`, in descending order of their canonical forms
// compared by Unicode code point. Of names that are canonically equal, the first met is kept.
std::vector<std::string> releaseGroupNames(const std::vector<std::string>& keys);

// Whether `key` is filed under the release group `group`: same group name, canonically.
bool isReleaseMember(std::string_view key, std::string_view group);

}  // namespace orvalia
