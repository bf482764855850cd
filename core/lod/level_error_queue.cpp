// The chunk queue of the level errors and its threads.
#include "core/lod/level_error_queue.h"

#include <algorithm>

#include <fmt/format.h>

namespace zerel {

// The chunk layout is fixed once for all levels, so every snapshot added later must have `items`
// positions and built triangles together.
Result<std::unique_ptr<LevelErrorQueue>> LevelErrorQueue::start(size_t items, unsigned processors) {
    // Chunks as for the most threads, whatever the processors: a level of
    // cheap positions and costly triangles then spreads evenly.
    const ErrorChunks chunks = level_error_chunks(items, kMaxLevelErrorThreads);
    std::unique_ptr<LevelErrorQueue> queue(new LevelErrorQueue(chunks));
    const size_t threads = std::min<size_t>({processors, kMaxLevelErrorThreads, chunks.count});
    // Counting starts at 1 because the thread that calls finish() measures too: 4 processors and
    // at least 4 chunks start 3 workers.
    for (size_t i = 1; i < threads; ++i) {
        auto thread =
            NamedThread::spawn(fmt::format("zerel-lod-error-{}", i - 1), [q = queue.get()] { q->work(); });
        // Returning here destroys the queue, whose destructor stops and joins the workers already
        // started.
        if (!thread.ok()) return std::move(thread).error().context("Starting a level-error worker");
        queue->threads_.push_back(std::move(thread).value());
    }
    return queue;
}

// Chunks being measured are completed, those not yet taken are dropped. Setting closing_ under the
// mutex keeps a worker from missing it between its check and its sleep.
LevelErrorQueue::~LevelErrorQueue() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    for (NamedThread& thread : threads_) thread.join();
}

void LevelErrorQueue::add(std::unique_ptr<LevelSnapshot> snapshot) {
    {
        std::lock_guard lock(mutex_);
        // Each level has its own allocation, so the pointer in a Job stays valid while levels_
        // grows.
        auto level = std::make_unique<Level>();
        level->snapshot = std::move(snapshot);
        levels_.push_back(std::move(level));
    }
    if (threads_.empty()) {
        // Without workers the level is measured right here, before add() returns.
        drain();
    } else {
        work_ready_.notify_all();
    }
}

// Does not wait for the measurement: nullopt stands for a level not yet added or not yet complete.
std::optional<double> LevelErrorQueue::measured(size_t i) {
    std::lock_guard lock(mutex_);
    if (i >= levels_.size() || levels_[i]->done_chunks < chunks_.count) return std::nullopt;
    return levels_[i]->largest;
}

std::vector<double> LevelErrorQueue::finish() {
    // The caller first helps with open chunks, then waits for those that workers still have in
    // hand. Results come in the order of the add() calls.
    drain();
    std::unique_lock lock(mutex_);
    level_done_.wait(lock, [&] {
        return std::ranges::all_of(levels_,
                                   [&](const auto& level) { return level->done_chunks == chunks_.count; });
    });
    std::vector<double> errors;
    for (const auto& level : levels_) errors.push_back(level->largest);
    return errors;
}

// The caller must hold mutex_. Earlier levels are handed out first, and first_open_ skips those
// without chunks left. The level's maximum so far goes along as the floor, letting later chunks
// stop sooner.
std::optional<LevelErrorQueue::Job> LevelErrorQueue::take() {
    for (; first_open_ < levels_.size(); ++first_open_) {
        Level& level = *levels_[first_open_];
        if (level.next_chunk < chunks_.count) return Job{&level, level.next_chunk++, level.largest};
    }
    return std::nullopt;
}

void LevelErrorQueue::run(Job job) {
    Level& level = *job.level;
    // The first thread on a level builds the lists; others on the same level wait here until they
    // are complete. The queue's mutex is not held, so other levels go on.
    std::call_once(level.indexed, [&] { level.snapshot->index(); });
    const size_t items = level.snapshot->position_count() + level.snapshot->built_triangle_count();
    const size_t first = job.chunk * chunks_.size;
    const double largest =
        measure_level_error_chunk(*level.snapshot, first, std::min(first + chunks_.size, items), job.floor);
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        level.largest = std::max(level.largest, largest);
        done = ++level.done_chunks == chunks_.count;
        // The last chunk's thread alone still holds the snapshot.
        if (done) level.snapshot.reset();
    }
    if (done) level_done_.notify_all();
}

void LevelErrorQueue::drain() {
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(mutex_);
            job = take();
        }
        if (!job) return;
        run(*job);
    }
}

void LevelErrorQueue::work() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            // The job is taken inside the predicate, under the lock, so a woken worker either owns
            // a chunk or sleeps on. closing_ is tested first, which leaves job empty and ends the
            // thread.
            work_ready_.wait(lock, [&] { return closing_ || (job = take()).has_value(); });
            if (!job) return;
        }
        run(*job);
    }
}

}  // namespace zerel
