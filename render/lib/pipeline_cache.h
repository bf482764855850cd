// The driver's compiled pipelines kept in a file between runs: where the file lives, loading it
// (its own header of key, length and hash checked, then the driver's header against the device)
// and writing it back atomically.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread/named_thread.h"
#include "render/gpu/gpu.h"
#include "render/lib/environment.h"

namespace zerel::render {

// ZEREL_PIPELINE_CACHE_DIR as it stands, else LOCALAPPDATA/zerel/pipelines, else an absolute
// XDG_CACHE_HOME/zerel/pipelines, else HOME/.cache/zerel/pipelines; none without any of them.
std::optional<std::filesystem::path> pipeline_cache_directory(const Environment& env);
// "vulkan_<vendor>_<device>", both in decimal.
std::string pipeline_cache_file_name(const gpu::AdapterInfo& adapter);

class PipelineCacheFile {
public:
    // None when the device lacks the pipeline-cache feature, ZEREL_PIPELINE_CACHE is "0", the
    // adapter is not Vulkan or no directory applies. A missing, unreadable or damaged file, or one
    // whose header does not belong to this device, starts the cache empty silently and is replaced
    // by the next save.
    static std::shared_ptr<PipelineCacheFile> open(gpu::Device& device,
                                                   const Environment& env = process_environment());
    PipelineCacheFile(gpu::Device& device, std::filesystem::path path, gpu::PipelineCache cache);
    ~PipelineCacheFile();

    // Writes the cache when pipelines were compiled since the last save; returns at once when
    // another save is running. Failures print a line on standard error.
    void save();

    // Pipelines were compiled since the last save (or since opening).
    bool has_unsaved() const;
    const std::filesystem::path& path() const { return path_; }
    gpu::PipelineCache cache() const { return cache_; }

private:
    gpu::Device& device_;
    std::filesystem::path path_;
    gpu::PipelineCache cache_;
    std::atomic<uint64_t> saved_count_;
    std::mutex save_lock_;  // only tried, never waited for
};

inline constexpr std::chrono::seconds kAutosaveInterval{20};

// The autosave of one cache file: at most every 20 seconds, and only after new compilations, a save
// on a thread named zerel-pipeline-cache that the caller does not wait for. A save reads the cache
// through the device, so dropping this waits for a save still running: its owner drops it before
// the device can go.
class PipelineCacheAutosave {
public:
    using StartThread = std::function<Result<NamedThread>(std::string name, std::function<void()> body)>;

    // The interval counts from `start`.
    explicit PipelineCacheAutosave(std::chrono::steady_clock::time_point start,
                                   StartThread start_thread = NamedThread::spawn);
    ~PipelineCacheAutosave();
    PipelineCacheAutosave(const PipelineCacheAutosave&) = delete;
    PipelineCacheAutosave& operator=(const PipelineCacheAutosave&) = delete;

    // True when a save thread was started. While the previous save still runs, the attempt counts
    // but starts nothing (that save would return at once); a thread that cannot be started is
    // skipped until the next attempt.
    bool attempt(const std::shared_ptr<PipelineCacheFile>& file, std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point last_attempt() const { return last_attempt_; }

private:
    std::chrono::steady_clock::time_point last_attempt_;
    StartThread start_thread_;
    NamedThread saving_;
    std::shared_ptr<std::atomic<bool>> saved_;  // set when the running save has returned
};

}  // namespace zerel::render
