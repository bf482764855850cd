// Handing the heap's free pages back to the system.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "core/thread/named_thread.h"

namespace zerel {

// Returns the free pages of every malloc arena to the system. Work on many threads that frees
// what it allocated in small blocks (a CPU driver compiling a large shader with LLVM) leaves arenas
// whose pages glibc keeps: the path tracer's compiles on lavapipe left 1.3 GB resident that
// nothing used.
void release_free_heap();

// A thread that runs `trim` (release_free_heap) when asked, at the priority of the thread that made
// it. The trim holds each arena's lock while it walks it, and every thread that allocates or frees
// there waits: asked from a thread of lowered priority on a busy machine, it would be preempted with
// the lock held, for hundreds of milliseconds, and a user's window would stand still meanwhile.
// Unprivileged threads cannot raise their priority again, so the trim goes to a thread never lowered.
class HeapTrimmer {
public:
    explicit HeapTrimmer(std::function<void()> trim = release_free_heap);
    // A trim under way is finished; one only asked for is dropped.
    ~HeapTrimmer();
    HeapTrimmer(const HeapTrimmer&) = delete;
    HeapTrimmer& operator=(const HeapTrimmer&) = delete;

    // Asks for one trim, soon; asks while one is waiting make one. Where no thread could be started,
    // the caller trims.
    void request();

private:
    std::function<void()> trim_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stop_ = false;
    std::optional<NamedThread> thread_;
};

}  // namespace zerel
