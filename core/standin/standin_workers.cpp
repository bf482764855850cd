// Starting and joining the stand-in worker threads.
#include "core/standin/standin_workers.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "core/thread/named_thread.h"
#include "core/thread/step_trace.h"
#include "core/thread/usable_processors.h"

namespace zerel {

// Runs indexed jobs on named threads that are joined before the call returns, so a job may use the
// caller's locals. For tasks, the jobs of one run share an atomic counter and draw indices from it
// until it reaches the count. A count of one starts no thread and runs on the caller's.
unsigned standin_worker_limit() { return std::clamp(usable_processors(), 1u, 8u); }

Status run_standin_workers(std::string_view name, size_t count, const std::function<void(size_t)>& job) {
    const auto traced_job = [&job, name](size_t i) {
        const StepPiece piece(name);
        job(i);
    };
    if (count == 1) {
        traced_job(0);
        return {};
    }
    std::vector<NamedThread> workers;
    workers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto worker = NamedThread::spawn(fmt::format("{}-{}", name, i), [&traced_job, i] { traced_job(i); });
        if (!worker.ok()) {
            // The started threads refer to traced_job in this frame, so they must end before the
            // return.
            for (NamedThread& started : workers) started.join();
            return std::move(worker).error().context("Starting a stand-in worker");
        }
        workers.push_back(std::move(worker).value());
    }
    for (NamedThread& worker : workers) worker.join();
    return {};
}

Status run_standin_tasks(std::string_view name, unsigned workers, size_t count,
                         const std::function<void(size_t)>& task) {
    // The clamp below needs an upper bound of at least 1.
    if (count == 0) return {};
    std::atomic<size_t> next{0};
    const size_t threads = std::clamp<size_t>(workers, 1, count);
    return run_standin_workers(name, threads, [&](size_t) {
        // Relaxed order is enough: fetch_add gives out an index once, and joining the threads
        // makes their writes visible to the caller.
        for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            task(i);
        }
    });
}

}  // namespace zerel
