// The block store behind JsonAllocator.
//
// Blocks up to 4 KiB are rounded to 16-byte classes and cut in order from
// 2 MiB chunks (maps, arrays and texts each from chunks of their own), so a
// tree read in one go lies in memory in reading order (few cache and TLB
// misses when it is walked). A freed block waits on its
// class's list in the thread that cut it for the next container of that size,
// up to 32 MiB per thread (a large document's worth); the lists are stacks,
// so a small document read again and again takes the blocks it just gave back,
// still in the cache, not the coldest of all the blocks a large document left.
// Trees give their blocks back last first (json_value.cpp), so a tree read
// after one was dropped still takes them in the order the dropped tree made
// them: the writes run forwards through memory, where the processor fetches
// ahead of them. Beyond that limit, or when
// the thread ends, it goes back to its chunk, and a chunk whose blocks have
// all come back returns to the heap. Larger blocks (the arrays of long
// lists) are rounded to classes a quarter of a power of two apart and also
// wait per thread under the same limit, so reading a document again touches
// no fresh pages for them. A few whole chunks that came back wait for the
// next thread that needs one.
#include "core/json/json_storage.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zerel::json_storage {

namespace {

// Under the address checker every block comes from the heap, so it sees them all.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEREL_JSON_HEAP_ONLY
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZEREL_JSON_HEAP_ONLY)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 4096 / kGrain + 1;
constexpr size_t kKeepLimit = size_t{32} << 20;
constexpr size_t kChunkBytes = size_t{2} << 20;
constexpr size_t kStreams = 3;
constexpr size_t kChunkHeader = 64;  // keeps the counter off the first block's cache line
// Large classes: four per power of two from 4 KiB up to half the keep limit.
constexpr int kLargeFirstPower = 13;
constexpr int kLargeLastPower = 24;
constexpr size_t kLargeClasses = (kLargeLastPower - kLargeFirstPower + 1) * 4;

// Sits at the start of its chunk; chunks are aligned to their size, so a
// block finds its chunk by masking its address.
struct Chunk {
    // Blocks handed out and not yet given back, plus one while the chunk is
    // some thread's current chunk.
    std::atomic<size_t> live;
    // The cache of the thread that cut the chunk's blocks.
    const void* owner;
};

struct FreeBlock {
    FreeBlock* next;
};

// Blocks are cut from [cut, chunk end) of the stream's current chunk.
struct Stream {
    Chunk* chunk;
    char* cut;
    char* chunk_end;
};

// Plain data, so reaching it costs no initialisation check.
struct Cache {
    // Each class's stack of blocks given back.
    FreeBlock* lists[kClasses];
    FreeBlock* large_lists[kLargeClasses];
    size_t kept_bytes;
    Stream streams[kStreams];
    bool armed;   // the release at thread exit is registered
    bool closed;  // the thread is exiting: nothing is kept any more
};
thread_local constinit Cache t_cache{};

Chunk* chunk_of(void* block) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1));
}

// Chunks whose blocks have all come back wait here for the next chunk any
// thread starts: an MCP request thread reads one line and ends, and without
// them each would map fresh chunks, fault their pages in and unmap them
// again, stopping every core to flush its TLB.
class SpareChunks {
public:
    static SpareChunks& instance() {
        // Never destroyed: threads may give chunks back after static destruction.
        static SpareChunks* spares = new SpareChunks;
        return *spares;
    }
    void* take() {
        std::lock_guard lock(mutex_);
        return count_ == 0 ? nullptr : chunks_[--count_];
    }
    bool keep(void* chunk) {
        std::lock_guard lock(mutex_);
        if (count_ == kLimit) return false;
        chunks_[count_++] = chunk;
        return true;
    }

private:
    static constexpr size_t kLimit = 4;
    std::mutex mutex_;
    void* chunks_[kLimit] = {};
    size_t count_ = 0;
};

void drop_reference(Chunk* chunk) noexcept {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        if (!SpareChunks::instance().keep(chunk))
            ::operator delete (static_cast<void*>(chunk), std::align_val_t{kChunkBytes});
    }
}

void release_all() noexcept {
    for (FreeBlock*& list : t_cache.lists) {
        while (list != nullptr) {
            FreeBlock* block = list;
            list = block->next;
            drop_reference(chunk_of(block));
        }
    }
    for (FreeBlock*& list : t_cache.large_lists) {
        while (list != nullptr) {
            FreeBlock* block = list;
            list = block->next;
            ::operator delete(static_cast<void*>(block));
        }
    }
    t_cache.kept_bytes = 0;
    for (Stream& stream : t_cache.streams) {
        if (stream.chunk != nullptr) drop_reference(stream.chunk);
        stream = Stream{};
    }
}

struct ReleaseAtExit {
    ~ReleaseAtExit() {
        t_cache.closed = true;
        release_all();
    }
    void arm() { t_cache.armed = true; }
};
thread_local ReleaseAtExit t_release;

// Registers the release at thread exit before the thread first keeps
// anything; once that release has run, nothing is registered any more.
void arm() {
    if (!t_cache.armed && !t_cache.closed) t_release.arm();
}

void start_chunk(Stream& stream) {
    arm();
    void* memory = SpareChunks::instance().take();
    if (memory == nullptr) {
        memory = ::operator new (kChunkBytes, std::align_val_t{kChunkBytes});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // A hint: one TLB entry for the whole chunk. Not for a thread's first chunk: a short-lived
        // thread that reads one small document (a request line) would have a whole huge page
        // cleared for it.
        if (stream.chunk != nullptr) madvise(memory, kChunkBytes, MADV_HUGEPAGE);
#endif
    }
    if (stream.chunk != nullptr) drop_reference(stream.chunk);
    stream.chunk = new (memory) Chunk{1, &t_cache};
    stream.cut = static_cast<char*>(memory) + kChunkHeader;
    stream.chunk_end = static_cast<char*>(memory) + kChunkBytes;
}

void* cut_block(size_t rounded, size_t stream_index) {
    Stream& stream = t_cache.streams[stream_index];
    if (static_cast<size_t>(stream.chunk_end - stream.cut) < rounded) start_chunk(stream);
    stream.chunk->live.fetch_add(1, std::memory_order_relaxed);
    void* block = stream.cut;
    stream.cut += rounded;
    return block;
}

// A large block's class and its rounded size; beyond the last class, the
// exact size and no class.
struct LargeClass {
    size_t index;
    size_t rounded;
    bool kept;
};

LargeClass large_class(size_t bytes) {
    const int power = std::bit_width(bytes - 1);  // 2^power >= bytes > 2^(power-1)
    if (power > kLargeLastPower) return LargeClass{0, bytes, false};
    const int step_shift = power - 3;
    const size_t steps = (bytes + (size_t{1} << step_shift) - 1) >> step_shift;  // 5 to 8
    return LargeClass{static_cast<size_t>(power - kLargeFirstPower) * 4 + steps - 5, steps << step_shift,
                      true};
}

[[gnu::noinline]] void* allocate_large(size_t bytes) {
    const LargeClass large = large_class(bytes);
    if (large.kept) {
        if (FreeBlock* block = t_cache.large_lists[large.index]) {
            t_cache.large_lists[large.index] = block->next;
            t_cache.kept_bytes -= large.rounded;
            return block;
        }
    }
    return ::operator new(large.rounded);
}

[[gnu::noinline]] void deallocate_large(void* block, size_t bytes) noexcept {
    const LargeClass large = large_class(bytes);
    if (!large.kept || t_cache.closed || t_cache.kept_bytes + large.rounded > kKeepLimit) {
        ::operator delete(block);
        return;
    }
    arm();
    FreeBlock*& list = t_cache.large_lists[large.index];
    list = new (block) FreeBlock{list};
    t_cache.kept_bytes += large.rounded;
}

}  // namespace

void* allocate(size_t bytes, size_t stream) {
    const size_t size_class = (bytes + kGrain - 1) / kGrain;
    if (!kPooled) return ::operator new(bytes);
    if (size_class >= kClasses) return allocate_large(bytes);
    FreeBlock*& list = t_cache.lists[size_class];
    if (FreeBlock* block = list) {
        list = block->next;
        // The next block of this class is read on the next call: fetch its
        // line now rather than stall on it then.
        if (list != nullptr) __builtin_prefetch(list);
        t_cache.kept_bytes -= size_class * kGrain;
        return block;
    }
    return cut_block(size_class * kGrain, stream);
}

void deallocate(void* block, size_t bytes) noexcept {
    const size_t size_class = (bytes + kGrain - 1) / kGrain;
    if (!kPooled) {
        ::operator delete(block);
        return;
    }
    if (size_class >= kClasses) {
        deallocate_large(block, bytes);
        return;
    }
    const size_t rounded = size_class * kGrain;
    // A block cut by another thread (a request's arguments, dropped on the UI thread) goes straight
    // back to its chunk: kept here, each would hold a whole chunk of a thread long gone.
    Chunk* chunk = chunk_of(block);
    if (t_cache.closed || chunk->owner != &t_cache || t_cache.kept_bytes + rounded > kKeepLimit) {
        drop_reference(chunk);
        return;
    }
    arm();
    FreeBlock*& list = t_cache.lists[size_class];
    list = new (block) FreeBlock{list};
    t_cache.kept_bytes += rounded;
}

}  // namespace zerel::json_storage
