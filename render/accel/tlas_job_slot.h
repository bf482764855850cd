// The job slot of the level-of-detail TLAS build: a queued job starts on its own thread
// "zerel-tlas" after the frame is submitted, and comes back with the structure it built.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread/named_thread.h"
#include "core/thread/result_slot.h"
#include "render/accel/hardware_rt.h"

namespace zerel::render {

using ThreadSpawner = std::function<Result<NamedThread>(std::string name, std::function<void()> body)>;

// A finished job: its bookkeeping, and the structure it built (none when its thread did not run or
// ended with an exception).
struct FinishedTlasJob {
    TlasBuildJob job;
    std::unique_ptr<Tlas> tlas;
};

class TlasJobSlot {
public:
    explicit TlasJobSlot(AccelDevice& device, ThreadSpawner spawn = &NamedThread::spawn);
    ~TlasJobSlot();

    // A job waits in the slot until `start`; the slot holds at most one.
    void queue(TlasBuildJob job);
    bool empty() const;
    // Starts a queued job on "zerel-tlas"; nothing when none is queued. When the thread cannot
    // start, the job's structure is dropped and taking it back finds none.
    void start();
    // Without blocking: the job's thread has ended (or never ran).
    bool finished() const;
    // Starts a queued job, waits for its thread and takes the job out of the slot.
    std::optional<FinishedTlasJob> finish();

private:
    AccelDevice& device_;
    ThreadSpawner spawn_;
    mutable std::mutex mutex_;
    std::optional<TlasBuildJob> job_;  // bookkeeping; the structure is in it while queued
    bool queued_ = false;
    NamedThread thread_;
    std::shared_ptr<ResultSlot<std::unique_ptr<Tlas>>> result_;
};

}  // namespace zerel::render
