// Where the maps and arrays of value trees keep their entries: blocks cut in
// reading order from large chunks, and freed blocks kept per thread for
// reuse, so reading and dropping documents again and again neither scatters
// a tree over the heap nor goes to the heap (and the kernel) for every
// container.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zerel {

namespace json_storage {

// Fresh blocks of each stream are cut from chunks of their own.
void* allocate(size_t bytes, size_t stream);
void deallocate(void* block, size_t bytes) noexcept;

}  // namespace json_storage

// Containers of one kind (`kStream`) lie together: walking a tree then reads
// its maps and its arrays as two runs through memory.
template <typename T, size_t kStream = 0>
struct JsonAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = JsonAllocator<U, kStream>;
    };

    JsonAllocator() = default;
    template <typename U>
    JsonAllocator(const JsonAllocator<U, kStream>&) noexcept {}

    T* allocate(size_t count) { return static_cast<T*>(json_storage::allocate(count * sizeof(T), kStream)); }
    void deallocate(T* block, size_t count) noexcept { json_storage::deallocate(block, count * sizeof(T)); }

    // Map members are built in place from their key alone; compilers without
    // parenthesised aggregate initialisation (clang before 16) need braces.
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        if constexpr (std::is_constructible_v<U, Args...>)
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
        else
            ::new (static_cast<void*>(place)) U{std::forward<Args>(args)...};
    }

    template <typename U>
    bool operator==(const JsonAllocator<U, kStream>&) const noexcept {
        return true;
    }
};

}  // namespace zerel
