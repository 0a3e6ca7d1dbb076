// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

namespace orvalia {

// What the platform layer's bounded reads share.

// The system's description of an errno value.
std::string describeError(int error);

// Reads from `fd` until its end or until `bytes` holds `limit` bytes, growing `bytes` as it goes
// (the file may grow or shrink meanwhile). Returns the errno of a failed read, 0 otherwise.
int readUpTo(int fd, std::string& bytes, std::size_t limit);

}  // namespace orvalia
