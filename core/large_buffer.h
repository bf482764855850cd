// Memory for large working arrays (a simplifier's per-vertex state, a model file's bytes): a
// block of 2 MiB or more is aligned to 2 MiB and offered to the kernel for huge pages, so
// touching it costs one page fault per 2 MiB instead of one per 4 KiB. Smaller blocks come from
// the heap as usual.
#pragma once

#include <cstddef>
#include <vector>

namespace zerel {

void* allocate_large_buffer(size_t bytes);
void free_large_buffer(void* block, size_t bytes) noexcept;

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(size_t count) { return static_cast<T*>(allocate_large_buffer(count * sizeof(T))); }
    void deallocate(T* block, size_t count) noexcept { free_large_buffer(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace zerel
