// Where value trees keep their maps' and arrays' entries, their strings and
// their long keys: blocks cut in reading order from large chunks, and freed
// blocks kept per thread for reuse, so reading and dropping documents again
// and again neither scatters a tree over the heap nor goes to the heap (and
// the kernel) for every container.
#pragma once

#include <cstddef>

namespace zerel {

namespace json_storage {

// Fresh blocks of each stream are cut from chunks of their own: walking a
// tree then reads its maps, its arrays and its texts as runs through memory.
constexpr size_t kMapStream = 0;
constexpr size_t kArrayStream = 1;
constexpr size_t kTextStream = 2;  // strings and long keys
void* allocate(size_t bytes, size_t stream);
void deallocate(void* block, size_t bytes) noexcept;

}  // namespace json_storage

}  // namespace zerel
