// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

namespace orvalia {

// Gives the system back the pages that freed heap memory leaves whole, wherever they lie. The C
// library returns only the free memory at the end of its heaps by itself, so a large structure
// freed from the middle of one would otherwise stay resident for as long as the process lives.
// Takes well under a millisecond for a heap of tens of megabytes.
void returnFreeHeapPages();

}  // namespace orvalia
