// Where value-tree containers keep their elements: a per-thread cache of
// freed blocks by size class in front of the heap, so reading and dropping
// documents again and again reuses memory that is already mapped instead of
// going through the general heap (and the kernel) for every array and map.
#pragma once

#include <cstddef>

namespace zerel {

namespace json_storage {

void* allocate(size_t bytes);
void deallocate(void* block, size_t bytes) noexcept;

}  // namespace json_storage

template <typename T>
struct JsonAllocator {
    using value_type = T;

    JsonAllocator() = default;
    template <typename U>
    JsonAllocator(const JsonAllocator<U>&) noexcept {}

    T* allocate(size_t count) { return static_cast<T*>(json_storage::allocate(count * sizeof(T))); }
    void deallocate(T* block, size_t count) noexcept { json_storage::deallocate(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const JsonAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace zerel
