// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#include "platform/zeroed_memory.h"

#include <sys/mman.h>

#include <new>

namespace orvalia {

// A zero size becomes one byte because mmap refuses a zero length; anonymous private pages already
// read as zero, so nothing is cleared by hand.
ZeroedMemory::ZeroedMemory(std::size_t bytes) : bytes_(bytes == 0 ? 1 : bytes) {
    void* at = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = at;
}

// Unmaps the same length that was mapped.
ZeroedMemory::~ZeroedMemory() {
    ::munmap(data_, bytes_);
}

}  // namespace orvalia
