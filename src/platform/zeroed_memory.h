// SPDX-FileCopyrightText: The Orvalia Helper authors
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <type_traits>

namespace orvalia {

// Zero-filled memory mapped from the system rather than taken from the heap: pages are touched
// only where they are written, and giving them back leaves no free chunks for the heap to merge.
// Throws std::bad_alloc when the system refuses.
class ZeroedMemory {
public:
    explicit ZeroedMemory(std::size_t bytes);
    ~ZeroedMemory();
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    void* data() const { return data_; }

private:
    std::size_t bytes_;
    void* data_ = nullptr;
};

// `count` zero-valued Ts in ZeroedMemory.
template <typename T>
requires std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>
class ZeroedArray {
public:
    explicit ZeroedArray(std::size_t count) : memory_((count == 0 ? 1 : count) * sizeof(T)) {}

    T& operator[](std::size_t index) { return static_cast<T*>(memory_.data())[index]; }

private:
    ZeroedMemory memory_;
};

}  // namespace orvalia
