// The driver's compiled pipelines kept in a file between runs: where the file lives, loading it
// (its own header of key, length and hash checked, then the driver's header against the device)
// and writing it back atomically.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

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
    // adapter is not Vulkan or no directory applies. A missing or unreadable file starts the cache
    // empty silently; a damaged file, or one whose header does not belong to this device, is
    // ignored with a line
    // on standard error, and replaced by the next save.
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

// At most every 20 seconds, and only after new compilations, saves on a detached thread named
// zerel-pipeline-cache. True when a save thread was started; a thread that cannot be started is
// skipped until the next attempt.
bool autosave_pipeline_cache(const std::shared_ptr<PipelineCacheFile>& file,
                             std::chrono::steady_clock::time_point& last_attempt,
                             std::chrono::steady_clock::time_point now);

}  // namespace zerel::render
