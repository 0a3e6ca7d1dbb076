// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace orvalia::testing {

// Bytes the process has allocated on the heap and not yet freed, from every thread: the
// sanitizer's allocator when one is built in, glibc's statistics otherwise.
std::size_t heapBytesInUse();

}  // namespace orvalia::testing
