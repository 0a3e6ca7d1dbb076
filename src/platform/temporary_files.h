// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvalia {

// The temporary files that writeFileAtomically writes beside a file before it renames them over
// it: a dot, the file's name, ".orvalia-tmp-" and six letters or digits that mkstemp picks
// (".known-builds.orvalia-tmp-Ab3dE9"), a name that no person gives a file of their own. A
// process that ends while writing (killed, out of power) leaves its temporary file behind, up to
// the size of the largest file the app keeps.

// The template that mkstemp fills in for a temporary file beside `path`.
std::string temporaryTemplate(const std::string& path);

// Whether `name` is the name of a temporary file beside the file named `fileName`.
bool isTemporaryName(std::string_view name, std::string_view fileName);

// How long a temporary file must have stood unchanged to count as left behind: a writer at work
// changes it all the time, and the largest file the app keeps is written in seconds.
inline constexpr std::chrono::minutes kLeftBehindAge{10};

// Removes the temporary files beside `path` that were left behind: regular files by the name
// isTemporaryName gives, unchanged for kLeftBehindAge, so that one another instance of the app
// is still writing stays. Called when the owner of a file is made at start (the cache, and every
// state file through StateFile); nothing else in the folder is touched (a person's own
// "known-builds.backup" stays), and a file that cannot be removed is left as it is.
void removeLeftBehindTemporaries(const std::string& path);

}  // namespace orvalia
