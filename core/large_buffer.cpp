// Large blocks on huge pages where the kernel allows them.
#include "core/large_buffer.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zerel {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Under the address checker every block comes from the plain heap, so it sees them all.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEREL_LARGE_BUFFER_HEAP_ONLY
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZEREL_LARGE_BUFFER_HEAP_ONLY) || !defined(__linux__)
constexpr bool kHugePages = false;
#else
constexpr bool kHugePages = true;
#endif

bool huge(size_t bytes) { return kHugePages && bytes >= kHugePage; }

// The whole huge pages of a block; the part past the last one stays on small pages, so a
// buffer's tail never holds up to 2 MiB that it does not use.
size_t whole_pages(size_t bytes) { return bytes & ~(kHugePage - 1); }

// The block's length in whole pages of the system's own size.
size_t small_pages(size_t bytes) {
#if defined(__linux__)
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#else
    constexpr size_t page = 4096;
#endif
    return (bytes + page - 1) & ~(page - 1);
}

}  // namespace

void* allocate_large_buffer(size_t bytes, size_t alignment) {
    if (!huge(bytes)) {
        return alignment == 0 ? ::operator new(bytes) : ::operator new (bytes, std::align_val_t{alignment});
    }
#if defined(__linux__)
    // A mapping of its own: the hint covers exactly the block's whole pages and goes with it,
    // where heap pages would keep it for whatever the heap puts there next (the tail of the
    // next large block, small blocks), each then taking a whole huge page.
    const size_t mapped = small_pages(bytes) + kHugePage;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = aligned + small_pages(bytes);
    if (aligned > start) munmap(area, aligned - start);
    if (start + mapped > end) munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // A hint only: without huge pages the block is still good memory.
    madvise(block, whole_pages(bytes), MADV_HUGEPAGE);
#endif
    return block;
#else
    return ::operator new (bytes, std::align_val_t{kHugePage});
#endif
}

void free_large_buffer(void* block, size_t bytes, size_t alignment) noexcept {
    if (!huge(bytes)) {
        if (alignment == 0) return ::operator delete(block);
        return ::operator delete (block, std::align_val_t{alignment});
    }
#if defined(__linux__)
    munmap(block, small_pages(bytes));
#else
    ::operator delete (block, std::align_val_t{kHugePage});
#endif
}

}  // namespace zerel
