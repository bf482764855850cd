// Where the maps of value trees keep their members: blocks cut in reading
// order from large chunks, and freed blocks kept per thread for reuse, so
// reading and dropping documents again and again neither scatters a tree
// over the heap nor goes to the heap (and the kernel) for every map.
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
