// Pipeline cache file.
#include "render/lib/pipeline_cache.h"

#include <unistd.h>

#include "core/fs/cache_entry.h"
#include "core/fs/read_file.h"
#include "core/thread/named_thread.h"
#include "render/lib/pipeline_variants.h"

namespace zerel::render {

namespace {

// Larger than any driver's cache; a bigger file is not one of ours.
constexpr uint64_t kCacheFileLimit = 1ull << 30;
// The driver's bytes go inside a header of our own (key, length, hash): drivers check only their
// own header, and a damaged body could crash them.
constexpr CacheEntryKind kCacheFileKind{"ZERELPCF", 1};

}  // namespace

std::optional<std::filesystem::path> pipeline_cache_directory(const Environment& env) {
    if (auto dir = env("ZEREL_PIPELINE_CACHE_DIR")) return std::filesystem::path(*dir);
    if (auto local = env("LOCALAPPDATA")) return std::filesystem::path(*local) / "zerel" / "pipelines";
    if (auto xdg = env("XDG_CACHE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / "zerel" / "pipelines";
    if (auto home = env("HOME")) return std::filesystem::path(*home) / ".cache" / "zerel" / "pipelines";
    return std::nullopt;
}

std::string pipeline_cache_file_name(const gpu::AdapterInfo& adapter) {
    return fmt::format("vulkan_{}_{}", adapter.vendor_id, adapter.device_id);
}

std::shared_ptr<PipelineCacheFile> PipelineCacheFile::open(gpu::Device& device, const Environment& env) {
    if (!(device.features() & gpu::Feature::PipelineCache) ||
        !off_when_exactly_zero(env("ZEREL_PIPELINE_CACHE")) ||
        device.adapter().info.backend != gpu::Backend::Vulkan)
        return nullptr;
    const auto directory = pipeline_cache_directory(env);
    if (!directory) return nullptr;
    const std::filesystem::path path = *directory / pipeline_cache_file_name(device.adapter().info);
    const std::string key = path.filename().string();
    // A missing, unreadable, damaged or foreign file starts the cache empty, silently: the next
    // save replaces it.
    const std::optional<CacheEntryRead> entry = read_whole_cache_entry(kCacheFileKind, key, path, kCacheFileLimit);
    const std::string_view data = entry ? entry->payload() : std::string_view();
    const gpu::PipelineCache cache =
        device.create_pipeline_cache("ZEREL pipelines", std::as_bytes(std::span(data)));
    return std::make_shared<PipelineCacheFile>(device, path, cache);
}

PipelineCacheFile::PipelineCacheFile(gpu::Device& device, std::filesystem::path path,
                                     gpu::PipelineCache cache)
    : device_(device), path_(std::move(path)), cache_(cache), saved_count_(compiled_pipeline_sum()) {}

PipelineCacheFile::~PipelineCacheFile() { device_.destroy(cache_); }

bool PipelineCacheFile::has_unsaved() const { return compiled_pipeline_sum() != saved_count_.load(); }

void PipelineCacheFile::save() {
    std::unique_lock lock(save_lock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // Counted before writing, so a failed save is not retried until something new is compiled.
    const uint64_t sum = compiled_pipeline_sum();
    if (saved_count_.exchange(sum) == sum) return;
    auto data = device_.pipeline_cache_data(cache_);
    if (!data || data->empty()) return;
    // The temporary file is named after the cache, so that what a killed save left is swept by the
    // next one; unlike a plain rename it is removed again when the save fails.
    const std::string prefix = path_.filename().string() + ".tmp";
    const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
    Result<std::string> sealed = seal_cache_entry(kCacheFileKind, path_.filename().string(), bytes);
    Status written = sealed ? write_sealed_cache_entry(path_, *sealed, TempName{prefix}) : Status(sealed.error());
    if (!written)
        fmt::print(stderr, "ZEREL: could not save the pipeline cache {}: {}\n", path_.string(),
                   written.error().message());
}

PipelineCacheAutosave::PipelineCacheAutosave(std::chrono::steady_clock::time_point start,
                                             StartThread start_thread)
    : last_attempt_(start), start_thread_(std::move(start_thread)) {}

PipelineCacheAutosave::~PipelineCacheAutosave() {
    if (saving_.joinable()) saving_.join();
}

bool PipelineCacheAutosave::attempt(const std::shared_ptr<PipelineCacheFile>& file,
                                    std::chrono::steady_clock::time_point now) {
    if (!file || !file->has_unsaved() || now - last_attempt_ < kAutosaveInterval) return false;
    last_attempt_ = now;
    if (saving_.joinable()) {
        if (!saved_->load()) return false;
        saving_.join();  // it has returned; only its exit remains
    }
    auto saved = std::make_shared<std::atomic<bool>>(false);
    Result<NamedThread> thread = start_thread_("zerel-pipeline-cache", [file, saved] {
        file->save();
        saved->store(true);
    });
    if (!thread) return false;
    saving_ = std::move(*thread);
    saved_ = std::move(saved);
    return true;
}

}  // namespace zerel::render
