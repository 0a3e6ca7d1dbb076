// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/heap_pages.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvalia {

void returnFreeHeapPages() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace orvalia
