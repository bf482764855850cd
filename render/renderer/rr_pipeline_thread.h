// The Ray Reconstruction pipeline set compiled on its own thread "zerel-rr-pipelines": a set-once
// slot the renderer waits on the first time it needs the pipelines. A thread that cannot start
// leaves no slot, and the frame recording builds the set itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread/named_thread.h"
#include "render/accel/tlas_job_slot.h"
#include "render/lib/environment.h"
#include "render/lib/pipeline_cache.h"

namespace zerel::render {

// Filled once; later sets are dropped. Waiters see the first value.
template <typename T>
class SetOnceSlot {
public:
    bool set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return false;
            value_.emplace(std::move(value));
        }
        filled_.notify_all();
        return true;
    }
    const T& wait() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return value_.has_value(); });
        return *value_;
    }
    bool filled() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable filled_;
    std::optional<T> value_;
};

// The thread body: build, fill the slot, the optional timing line, save the cache.
template <typename Pipelines>
void rr_pipeline_thread(SetOnceSlot<Pipelines>& slot, const std::function<Pipelines()>& build,
                        const std::shared_ptr<PipelineCacheFile>& cache, const Environment& env,
                        const std::function<void(const std::string&)>& log) {
    const auto start = std::chrono::steady_clock::now();
    slot.set(build());
    if (env("ZEREL_PIPELINE_LOG")) {
        const double ms =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
        log(fmt::format("ZEREL: NVIDIA RR pipelines compiled in {:.0f} ms\n", ms));
    }
    if (cache) cache->save();
}

// Starts the thread; none when it could not start.
template <typename Pipelines>
std::shared_ptr<SetOnceSlot<Pipelines>> start_rr_pipeline_thread(
    std::function<Pipelines()> build, std::shared_ptr<PipelineCacheFile> cache, Environment env,
    const ThreadSpawner& spawn = &NamedThread::spawn,
    std::function<void(const std::string&)> log = [](const std::string& line) {
        fmt::print(stderr, "{}", line);
    }) {
    auto slot = std::make_shared<SetOnceSlot<Pipelines>>();
    auto thread = spawn("zerel-rr-pipelines", [slot, build = std::move(build), cache = std::move(cache),
                                               env = std::move(env), log = std::move(log)] {
        rr_pipeline_thread<Pipelines>(*slot, build, cache, env, log);
    });
    if (!thread) return nullptr;
    thread->detach();
    return slot;
}

// The set for this frame: the thread's once it is ready, or built here when no thread was started.
template <typename Pipelines>
const Pipelines& rr_pipelines_for_frame(const std::shared_ptr<SetOnceSlot<Pipelines>>& slot,
                                        std::optional<Pipelines>& built_here,
                                        const std::function<Pipelines()>& build) {
    if (slot) return slot->wait();
    if (!built_here) built_here.emplace(build());
    return *built_here;
}

}  // namespace zerel::render
