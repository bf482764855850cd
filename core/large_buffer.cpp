// Large blocks on huge pages where the kernel allows them.
#include "core/large_buffer.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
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

}  // namespace

void* allocate_large_buffer(size_t bytes, size_t alignment) {
    if (!huge(bytes)) {
        return alignment == 0 ? ::operator new(bytes) : ::operator new (bytes, std::align_val_t{alignment});
    }
    void* block = ::operator new (bytes, std::align_val_t{kHugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint only: without huge pages the block is still good memory.
    madvise(block, whole_pages(bytes), MADV_HUGEPAGE);
#endif
    return block;
}

void free_large_buffer(void* block, size_t bytes, size_t alignment) noexcept {
    if (!huge(bytes)) {
        if (alignment == 0) return ::operator delete(block);
        return ::operator delete (block, std::align_val_t{alignment});
    }
    ::operator delete (block, std::align_val_t{kHugePage});
}

}  // namespace zerel
