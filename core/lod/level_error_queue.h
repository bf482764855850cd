// Level errors measured beside the collapses of the levels after them: each
// level done is handed over as a snapshot and split into chunks, which worker
// threads take in the order given while the caller collapses on; the caller
// joins them once it has no more levels to make.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/lod/level_error.h"
#include "core/result.h"
#include "core/thread/named_thread.h"

namespace zerel {

class LevelErrorQueue {
public:
    // For the levels of a part of `items` items (positions and triangles as
    // built): threads enough for min(processors, 8) to measure at once, the
    // caller among them. A part too small to split is measured by the caller
    // as each level is handed over. Fails only when a thread cannot start.
    static Result<std::unique_ptr<LevelErrorQueue>> start(size_t items, unsigned processors);
    ~LevelErrorQueue();
    LevelErrorQueue(const LevelErrorQueue&) = delete;
    LevelErrorQueue& operator=(const LevelErrorQueue&) = delete;

    void add(std::unique_ptr<LevelSnapshot> level);
    // The error of level `i` once it is measured.
    std::optional<double> measured(size_t i);
    // Measures what is left beside the threads; every level's error in order.
    std::vector<double> finish();

private:
    struct Level {
        std::unique_ptr<LevelSnapshot> snapshot;
        std::once_flag indexed;
        size_t next_chunk = 0;
        size_t done_chunks = 0;
        double largest = 0.0;
    };
    struct Job {
        Level* level;
        size_t chunk;
        double floor;  // the level's largest of the chunks done when it was taken
    };
    explicit LevelErrorQueue(ErrorChunks chunks) : chunks_(chunks) {}
    // The next chunk not yet taken, if any; with the lock held.
    std::optional<Job> take();
    // Measures the job without the lock and files its result.
    void run(Job job);
    // Runs jobs until none is left to take.
    void drain();
    void work();

    const ErrorChunks chunks_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable level_done_;
    std::vector<std::unique_ptr<Level>> levels_;
    size_t first_open_ = 0;  // the first level with chunks not taken
    bool closing_ = false;
    std::vector<NamedThread> threads_;
};

}  // namespace zerel
