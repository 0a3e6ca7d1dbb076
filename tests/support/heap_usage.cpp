// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "support/heap_usage.h"

#include <malloc.h>

// Present only when a sanitizer replaces the allocator; glibc's figures then say nothing.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace orvalia::testing {

std::size_t heapBytesInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    // Summed over every arena, so allocations made on worker threads count too.
    return mallinfo2().uordblks;
}

}  // namespace orvalia::testing
