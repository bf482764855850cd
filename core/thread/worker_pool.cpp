// Work stealing: every worker owns a deque; it pushes and pops its own
// work at the back and steals the oldest (largest) pieces of others from
// the front. A walk started outside the pool takes one of a few guest
// deques and its caller works on it like a pool thread, so that on two CPUs
// the caller and the one pool thread are both busy; when every guest deque is
// taken, the walk enters through a shared queue and the caller waits.
//
// Waiting: a thread with nothing to do spins for a short while before it
// sleeps, so that walks following each other closely find the workers awake
// and the caller is back without a kernel wake-up on either side of a walk.
#include "core/thread/worker_pool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/thread/named_thread.h"
#include "core/thread/usable_processors.h"

namespace zerel {

namespace {

// How long an idle worker, a caller outside the pool and a worker waiting
// for a stolen piece spin before they sleep or yield the processor.
constexpr std::chrono::microseconds kIdleSpin{100};
constexpr std::chrono::microseconds kCallerSpin{100};
constexpr std::chrono::microseconds kHelperSpin{20};

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `ready()` holds or `limit` has passed; returns whether it holds.
// After a few quick rounds it yields between checks, so that on a busy
// machine a spinning thread gives way to the threads doing the work.
template <typename Ready>
bool spin_until(Ready ready, std::chrono::microseconds limit) {
    constexpr int kQuickRounds = 64;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int round = 0;; ++round) {
        if (ready()) return true;
        if (round < kQuickRounds) {
            cpu_relax();
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
}

struct Task {
    // `worker` is the index of the thread running the task.
    void (*execute)(Task* self, size_t worker);
    size_t owner;  // index of the worker that queued it; SIZE_MAX when entered from outside
    std::atomic<bool> done{false};
};

// A deque of tasks under its own lock. Its length can be read without the
// lock, so threads looking for work pass empty queues by instead of
// contending for the locks of busy threads. One cache line each, so that
// neighbouring queues do not share one.
class alignas(64) TaskQueue {
public:
    void push_back(Task* task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(task);
        size_.store(tasks_.size(), std::memory_order_release);
    }

    // Removes `task` when it is still the last one queued.
    bool remove_back(const Task* task) {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.back() != task) return false;
        tasks_.pop_back();
        size_.store(tasks_.size(), std::memory_order_release);
        return true;
    }

    // The newest task (the owner's end) or the oldest (the thieves' end);
    // nullptr when the queue is empty.
    Task* take_back() { return take(false); }
    Task* take_front() { return take(true); }

private:
    Task* take(bool front) {
        if (size_.load(std::memory_order_acquire) == 0) return nullptr;
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return nullptr;
        Task* task;
        if (front) {
            task = tasks_.front();
            tasks_.pop_front();
        } else {
            task = tasks_.back();
            tasks_.pop_back();
        }
        size_.store(tasks_.size(), std::memory_order_release);
        return task;
    }

    std::mutex mutex_;
    std::deque<Task*> tasks_;      // guarded by mutex_
    std::atomic<size_t> size_{0};  // tasks_.size(), written under mutex_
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

// Callers outside the pool that can work on their walks at the same time.
constexpr size_t kGuestSlots = 4;

struct WorkerPool::Impl {
    explicit Impl(size_t threads) : queues(threads + kGuestSlots), threads_started(threads) {}

    // The pool threads' deques, then the guests'.
    std::vector<TaskQueue> queues;
    size_t threads_started;
    std::vector<NamedThread> threads;
    std::array<std::atomic<bool>, kGuestSlots> guest_taken{};
    TaskQueue injected;  // walks of callers that found no guest deque free

    // Raised whenever work is queued; idle threads watch it without locking.
    std::atomic<uint64_t> epoch{0};
    std::atomic<bool> stopping{false};
    // Workers asleep on `wake`; a push locks sleep_mutex and notifies only
    // when there is one.
    std::atomic<size_t> sleepers{0};
    std::mutex sleep_mutex;
    std::condition_variable wake;

    size_t thread_count() const { return threads_started; }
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
// under the lock, and the caller takes the lock before it returns even when
// it saw the flag while spinning, so it cannot free this while the worker
// still uses it.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<bool> done{false};  // written under mutex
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
        completion->done.store(true, std::memory_order_release);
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
        if (stopping.load()) return;
        const uint64_t seen = epoch.load();
        if (Task* task = find_work(index)) {
            run(task, index);
            continue;
        }
        // Work queued after the scan above has raised the epoch: no lost wake-up.
        auto woken = [&] { return stopping.load() || epoch.load() != seen; };
        if (spin_until(woken, kIdleSpin)) continue;
        std::unique_lock lock(sleep_mutex);
        // Counted before the check, so a push either sees the sleeper or the
        // check sees its epoch.
        sleepers.fetch_add(1);
        wake.wait(lock, woken);
        sleepers.fetch_sub(1);
    }
}

void WorkerPool::Impl::notify_work() {
    epoch.fetch_add(1);
    if (sleepers.load() == 0) return;
    // A sleeper past its check but not yet waiting still holds the lock.
    { std::lock_guard lock(sleep_mutex); }
    wake.notify_one();
}

void WorkerPool::Impl::push(size_t worker, Task* task) {
    queues[worker].push_back(task);
    notify_work();
}

bool WorkerPool::Impl::pop_if_last(size_t worker, Task* task) { return queues[worker].remove_back(task); }

Task* WorkerPool::Impl::find_work(size_t worker) {
    if (Task* task = queues[worker].take_back()) return task;
    for (size_t step = 1; step < queues.size(); ++step) {
        if (Task* task = queues[(worker + step) % queues.size()].take_front()) return task;
    }
    return injected.take_front();
}

void WorkerPool::Impl::run(Task* task, size_t worker) { task->execute(task, worker); }

void WorkerPool::Impl::wait_until_done(size_t worker, const Task& task) {
    // Help with other work while the stolen half is being walked elsewhere;
    // between scans watch the flag and the epoch without locking the queues
    // that the busy threads use.
    while (!task.done.load(std::memory_order_acquire)) {
        const uint64_t seen = epoch.load();
        if (Task* other = find_work(worker)) {
            run(other, worker);
            continue;
        }
        spin_until([&] { return task.done.load(std::memory_order_acquire) || epoch.load() != seen; },
                   kHelperSpin);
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
    size_t count = worker_thread_count(requested_threads, usable_processors());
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
    impl_->stopping.store(true);
    { std::lock_guard lock(impl_->sleep_mutex); }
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
    for (size_t slot = 0; slot < kGuestSlots; ++slot) {
        bool expected = false;
        if (!impl_->guest_taken[slot].compare_exchange_strong(expected, true)) continue;
        // The caller works as one more thread on a deque of its own; pool threads steal from it.
        const CurrentWorker outside = std::exchange(t_current_worker, {impl_.get(), thread_count() + slot});
        impl_->run_range(t_current_worker.index, job, 0, count, Splitter{thread_count() + 1}, false);
        t_current_worker = outside;
        impl_->guest_taken[slot].store(false);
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
    impl_->injected.push_back(&root);
    impl_->notify_work();
    auto done = [&] { return completion.done.load(std::memory_order_acquire); };
    spin_until(done, kCallerSpin);
    std::unique_lock lock(completion.mutex);
    completion.finished.wait(lock, done);
}

Result<std::unique_ptr<WorkerPool>> build_worker_pool(std::optional<uint64_t> requested_threads) {
    return WorkerPool::build(requested_threads);
}

}  // namespace zerel
