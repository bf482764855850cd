// Handing the heap's free pages back to the system.
#include "core/process/free_heap.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zerel {

void release_free_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);  // every arena, pages inside the heap included, not only its top
#endif
}

HeapTrimmer::HeapTrimmer(std::function<void()> trim) : trim_(std::move(trim)) {
    Result<NamedThread> thread = NamedThread::spawn("zerel-heap-trim", [this] {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return wanted_ || stop_; });
            if (stop_) return;
            wanted_ = false;
            lock.unlock();
            trim_();
            lock.lock();
        }
    });
    if (thread) thread_ = std::move(*thread);
}

HeapTrimmer::~HeapTrimmer() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_) thread_->join();
}

void HeapTrimmer::request() {
    if (!thread_) return trim_();
    {
        const std::lock_guard lock(mutex_);
        wanted_ = true;
    }
    wake_.notify_one();
}

}  // namespace zerel
