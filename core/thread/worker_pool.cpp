// Work stealing: every worker owns a deque; it pushes and pops its own
// work at the back and steals the oldest (largest) pieces of others from
// the front. Walks started outside the pool enter through a shared queue.
#include "core/thread/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/thread/named_thread.h"

namespace zerel {

namespace {

struct Task {
    // `worker` is the index of the thread running the task.
    void (*execute)(Task* self, size_t worker);
    size_t owner;  // index of the worker that queued it; SIZE_MAX when entered from outside
    std::atomic<bool> done{false};
};

struct WorkerQueue {
    std::mutex mutex;
    std::deque<Task*> tasks;  // guarded by mutex
};

// How often a range may still split: halves on every split, and is topped
// up to the thread count when a piece is taken by another thread, so that
// idle threads get work without splitting every walk down to the minimum.
struct Splitter {
    size_t splits;

    bool try_split(bool moved, size_t threads) {
        if (moved) {
            splits = std::max(threads, splits / 2);
            return true;
        }
        if (splits == 0) return false;
        splits /= 2;
        return true;
    }
};

struct RangeJob {
    WorkerPool::RangeBody body;
    size_t min_piece;
};

}  // namespace

struct WorkerPool::Impl {
    explicit Impl(size_t threads) : queues(threads) {}

    std::vector<WorkerQueue> queues;
    std::vector<NamedThread> threads;

    std::mutex injected_mutex;
    std::deque<Task*> injected;  // guarded by injected_mutex

    std::mutex sleep_mutex;
    std::condition_variable wake;
    uint64_t epoch = 0;     // guarded by sleep_mutex; raised whenever work is queued
    bool stopping = false;  // guarded by sleep_mutex

    size_t thread_count() const { return queues.size(); }
    void worker_loop(size_t index);
    void notify_work();
    void push(size_t worker, Task* task);
    bool pop_if_last(size_t worker, Task* task);
    Task* find_work(size_t worker);
    void run(Task* task, size_t worker);
    void wait_until_done(size_t worker, const Task& task);
    void run_range(size_t worker, const RangeJob& job, size_t begin, size_t end, Splitter splitter,
                   bool moved);
};

namespace {

struct CurrentWorker {
    WorkerPool::Impl* pool = nullptr;
    size_t index = 0;
};
thread_local CurrentWorker t_current_worker;

// How a caller outside the pool learns that its walk is done. The flag is set
// under the lock, so the caller cannot return (and free this) before the
// worker is finished with it.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;  // guarded by mutex
};

struct RangeTask : Task {
    WorkerPool::Impl* pool;
    Completion* completion = nullptr;  // set for walks entered from outside
    const RangeJob* job;
    size_t begin;
    size_t end;
    Splitter splitter;
};

void execute_range(Task* self, size_t worker) {
    auto* task = static_cast<RangeTask*>(self);
    bool moved = task->owner != worker;
    task->pool->run_range(worker, *task->job, task->begin, task->end, task->splitter, moved);
    if (Completion* completion = task->completion) {
        std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->finished.notify_one();
        return;
    }
    // The owner may free the task as soon as it sees this store.
    task->done.store(true, std::memory_order_release);
}

}  // namespace

void WorkerPool::Impl::worker_loop(size_t index) {
    t_current_worker = {this, index};
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(sleep_mutex);
            if (stopping) return;
            seen = epoch;
        }
        if (Task* task = find_work(index)) {
            run(task, index);
            continue;
        }
        std::unique_lock lock(sleep_mutex);
        // Work queued after the scan above has raised the epoch: no lost wake-up.
        wake.wait(lock, [&] { return stopping || epoch != seen; });
    }
}

void WorkerPool::Impl::notify_work() {
    {
        std::lock_guard lock(sleep_mutex);
        ++epoch;
    }
    wake.notify_one();
}

void WorkerPool::Impl::push(size_t worker, Task* task) {
    {
        std::lock_guard lock(queues[worker].mutex);
        queues[worker].tasks.push_back(task);
    }
    notify_work();
}

bool WorkerPool::Impl::pop_if_last(size_t worker, Task* task) {
    std::lock_guard lock(queues[worker].mutex);
    auto& tasks = queues[worker].tasks;
    if (tasks.empty() || tasks.back() != task) return false;
    tasks.pop_back();
    return true;
}

Task* WorkerPool::Impl::find_work(size_t worker) {
    {
        std::lock_guard lock(queues[worker].mutex);
        auto& own = queues[worker].tasks;
        if (!own.empty()) {
            Task* task = own.back();
            own.pop_back();
            return task;
        }
    }
    for (size_t step = 1; step < queues.size(); ++step) {
        WorkerQueue& victim = queues[(worker + step) % queues.size()];
        std::lock_guard lock(victim.mutex);
        if (!victim.tasks.empty()) {
            Task* task = victim.tasks.front();
            victim.tasks.pop_front();
            return task;
        }
    }
    std::lock_guard lock(injected_mutex);
    if (injected.empty()) return nullptr;
    Task* task = injected.front();
    injected.pop_front();
    return task;
}

void WorkerPool::Impl::run(Task* task, size_t worker) { task->execute(task, worker); }

void WorkerPool::Impl::wait_until_done(size_t worker, const Task& task) {
    // Help with other work while the stolen half is being walked elsewhere.
    while (!task.done.load(std::memory_order_acquire)) {
        if (Task* other = find_work(worker)) {
            run(other, worker);
        } else {
            std::this_thread::yield();
        }
    }
}

void WorkerPool::Impl::run_range(size_t worker, const RangeJob& job, size_t begin, size_t end,
                                 Splitter splitter, bool moved) {
    size_t length = end - begin;
    if (length / 2 < job.min_piece || !splitter.try_split(moved, thread_count())) {
        job.body.call(job.body.context, begin, end);
        return;
    }
    size_t middle = begin + length / 2;
    RangeTask right;
    right.execute = execute_range;
    right.owner = worker;
    right.pool = this;
    right.job = &job;
    right.begin = middle;
    right.end = end;
    right.splitter = splitter;
    push(worker, &right);
    run_range(worker, job, begin, middle, splitter, false);
    if (pop_if_last(worker, &right)) {
        run_range(worker, job, middle, end, splitter, false);
    } else {
        wait_until_done(worker, right);
    }
}

size_t worker_thread_count(std::optional<uint64_t> requested, unsigned logical_processors) {
    uint64_t count = requested ? *requested : std::max(logical_processors, 1u) - 1;
    return static_cast<size_t>(std::clamp<uint64_t>(count, 1, kMaxWorkerThreads));
}

Result<std::unique_ptr<WorkerPool>> WorkerPool::build(std::optional<uint64_t> requested_threads) {
    size_t count = worker_thread_count(requested_threads, std::thread::hardware_concurrency());
    auto impl = std::make_unique<Impl>(count);
    Impl* shared = impl.get();
    // Threads are started only once every queue exists; they reach each other's queues.
    auto pool = std::unique_ptr<WorkerPool>(new WorkerPool(std::move(impl)));
    for (size_t i = 0; i < count; ++i) {
        auto thread =
            NamedThread::spawn(fmt::format("zerel-worker-{}", i), [shared, i] { shared->worker_loop(i); });
        if (!thread.ok()) return std::move(thread).error();  // the pool's drop ends the started ones
        shared->threads.push_back(std::move(*thread));
    }
    return pool;
}

WorkerPool::WorkerPool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(impl_->sleep_mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    for (auto& thread : impl_->threads) thread.join();
}

size_t WorkerPool::thread_count() const { return impl_->thread_count(); }

bool WorkerPool::on_pool_thread() const { return t_current_worker.pool == impl_.get(); }

void WorkerPool::run_parallel_for(size_t count, size_t min_piece, RangeBody body) {
    if (count == 0) return;
    RangeJob job{body, std::max<size_t>(min_piece, 1)};
    Splitter splitter{thread_count()};
    if (on_pool_thread()) {
        impl_->run_range(t_current_worker.index, job, 0, count, splitter, false);
        return;
    }
    Completion completion;
    RangeTask root;
    root.completion = &completion;
    root.execute = execute_range;
    root.owner = SIZE_MAX;
    root.pool = impl_.get();
    root.job = &job;
    root.begin = 0;
    root.end = count;
    root.splitter = splitter;
    {
        std::lock_guard lock(impl_->injected_mutex);
        impl_->injected.push_back(&root);
    }
    impl_->notify_work();
    std::unique_lock lock(completion.mutex);
    completion.finished.wait(lock, [&] { return completion.done; });
}

Result<std::unique_ptr<WorkerPool>> build_worker_pool(std::optional<uint64_t> requested_threads) {
    return WorkerPool::build(requested_threads);
}

}  // namespace zerel
