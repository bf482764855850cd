// The per-thread block cache behind JsonAllocator. Blocks up to 4 KiB are
// rounded to 16-byte classes; a freed block waits on its class's list for
// the next container of that size, up to 32 MiB per thread (a large
// document's worth), beyond which blocks go back to the heap. A block may be
// freed on another thread than the one that made it: it joins that thread's
// cache, which is harmless since all come from the same heap.
#include "core/json/json_storage.h"

#include <new>

namespace zerel::json_storage {

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 4096 / kGrain + 1;
constexpr size_t kKeepLimit = size_t{32} << 20;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so reaching it costs no initialisation check.
struct Cache {
    FreeBlock* lists[kClasses];
    size_t kept_bytes;
    bool armed;   // the release at thread exit is registered
    bool closed;  // the thread is exiting: nothing is kept any more
};
thread_local constinit Cache t_cache{};

void release_all() noexcept {
    for (FreeBlock*& list : t_cache.lists) {
        while (list != nullptr) {
            FreeBlock* block = list;
            list = block->next;
            ::operator delete(block);
        }
    }
    t_cache.kept_bytes = 0;
}

struct ReleaseAtExit {
    ~ReleaseAtExit() {
        release_all();
        t_cache.closed = true;
    }
    void arm() { t_cache.armed = true; }
};
thread_local ReleaseAtExit t_release;

}  // namespace

void* allocate(size_t bytes) {
    const size_t size_class = (bytes + kGrain - 1) / kGrain;
    if (size_class >= kClasses) return ::operator new(bytes);
    FreeBlock*& list = t_cache.lists[size_class];
    if (FreeBlock* block = list) {
        list = block->next;
        t_cache.kept_bytes -= size_class * kGrain;
        return block;
    }
    return ::operator new(size_class* kGrain);
}

void deallocate(void* block, size_t bytes) noexcept {
    const size_t size_class = (bytes + kGrain - 1) / kGrain;
    const size_t rounded = size_class * kGrain;
    if (size_class >= kClasses || t_cache.closed || t_cache.kept_bytes + rounded > kKeepLimit) {
        ::operator delete(block);
        return;
    }
    if (!t_cache.armed) t_release.arm();
    FreeBlock*& list = t_cache.lists[size_class];
    list = new (block) FreeBlock{list};
    t_cache.kept_bytes += rounded;
}

}  // namespace zerel::json_storage
