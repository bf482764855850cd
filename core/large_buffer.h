// Memory for large working arrays (a simplifier's per-vertex state, a model file's bytes): a
// block of 2 MiB or more is aligned to 2 MiB pages and its whole pages are offered to the kernel
// for huge pages, so touching it costs one page fault per 2 MiB instead of one per 4 KiB; its
// tail stays on small pages. Smaller blocks come from the heap as usual.
//
// A LargeVector leaves the elements that resize() adds default-initialised, as `new T` would:
// numbers and other trivial types are not cleared. Ask for values (`resize(n, T{})`, assign)
// where they are read before they are written.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zerel {

// `alignment` is honoured for blocks below the huge-page size too (0: the heap's own).
void* allocate_large_buffer(size_t bytes, size_t alignment = 0);
void free_large_buffer(void* block, size_t bytes, size_t alignment = 0) noexcept;

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;
    static constexpr size_t kAlignment =
        alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignof(T) : 0;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(size_t count) { return static_cast<T*>(allocate_large_buffer(count * sizeof(T), kAlignment)); }
    void deallocate(T* block, size_t count) noexcept { free_large_buffer(block, count * sizeof(T), kAlignment); }

    // Default-initialisation: growing a buffer that is about to be filled writes nothing.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using LargeVector = std::vector<T, LargeBufferAllocator<T>>;

}  // namespace zerel
