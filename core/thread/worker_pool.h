// The engine's work-stealing worker pool: threads "zerel-worker-<index>",
// a parallel walk over index ranges split in halves down to the caller's
// minimum piece size, and a 64-bit counter kept beside it for its users.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/result.h"

namespace zerel {

inline constexpr size_t kMaxWorkerThreads = 64;

// Thread count for a requested count: the request when given, else the
// processors minus one (a count of 0 counts as 1); then clamped to 1..=64. The pool
// passes usable_processors(): its affinity mask and cgroup quota, not the machine.
// The caller of a walk is the processor the count leaves out.
size_t worker_thread_count(std::optional<uint64_t> requested, unsigned logical_processors);

class WorkerPool {
public:
    // Starts the threads; a thread that cannot start fails the whole pool.
    static Result<std::unique_ptr<WorkerPool>> build(std::optional<uint64_t> requested_threads);

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Ends the threads; no walk may be running.
    ~WorkerPool();

    // The number of threads the pool started.
    size_t thread_count() const;

    // Kept beside the pool for its users (the dynamics step counts objects in it).
    std::atomic<uint64_t>& counter() { return counter_; }

    // True on one of this pool's threads, and on a caller while it works on its walk.
    bool on_pool_thread() const;

    // Calls body(begin, end) over pieces that cover [0, count) exactly once.
    // The range is halved recursively, never into pieces below `min_piece`,
    // and as far beyond that as the pool's threads need work (a piece that
    // moves to another thread is split further). Each piece is one call, so
    // a body walks its piece in index order. Returns when every piece is
    // done: on a pool thread the walk joins the pool directly; a caller
    // outside the pool works on its walk beside the pool threads (or, when
    // several callers already do, hands it to the pool and waits).
    template <typename Body>
    void parallel_for(size_t count, size_t min_piece, Body&& body) {
        RangeBody erased{&body, [](void* context, size_t begin, size_t end) {
                             (*static_cast<std::remove_reference_t<Body>*>(context))(begin, end);
                         }};
        run_parallel_for(count, min_piece, erased);
    }

    struct RangeBody {
        void* context;
        void (*call)(void* context, size_t begin, size_t end);
    };
    struct Impl;

private:
    explicit WorkerPool(std::unique_ptr<Impl> impl);
    void run_parallel_for(size_t count, size_t min_piece, RangeBody body);

    std::unique_ptr<Impl> impl_;
    std::atomic<uint64_t> counter_{0};
};

// The pool as the editor and the command-line tool build it.
Result<std::unique_ptr<WorkerPool>> build_worker_pool(std::optional<uint64_t> requested_threads);

}  // namespace zerel
