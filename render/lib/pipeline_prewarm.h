// The prewarm: after each material upload, compiles the path-tracer variants the scene will need
// on a background thread, then saves the pipeline cache, so frames do not stall on compiles.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/thread/named_thread.h"
#include "render/lib/environment.h"
#include "render/lib/pipeline_cache.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/prewarm_prediction.h"
#include "render/lib/render_settings.h"

namespace zerel::render {

struct RayReconstructionTables {
    std::shared_ptr<PipelineVariants> trace;
    std::shared_ptr<PipelineVariants> trace_without_light_sampling;
    std::shared_ptr<PipelineVariants> inputs;
    std::shared_ptr<PipelineVariants> present;
};

// The renderer's tables and cache, shared with the prewarm threads.
struct PrewarmTables {
    std::shared_ptr<PipelineVariants> path_tracer;
    std::shared_ptr<PipelineVariants> path_tracer_without_light_sampling;
    std::shared_ptr<PipelineVariants> denoise_and_display;
    // Set when the renderer builds the ray-reconstruction pipelines on their own thread: waits until
    // they are ready and gives them, or nothing when building them failed.
    std::function<std::optional<RayReconstructionTables>()> ray_reconstruction;
    std::shared_ptr<PipelineCacheFile> cache;  // none without a cache
};

inline constexpr const char* kPrewarmThreadName = "zerel-prewarm";

class PipelinePrewarm {
public:
    using StartThread = std::function<Result<NamedThread>(std::string name, std::function<void()> body)>;

    explicit PipelinePrewarm(PrewarmTables tables, StartThread start_thread = NamedThread::spawn);
    // Waits for the threads still compiling: they use the device, which outlives this object.
    ~PipelinePrewarm();
    PipelinePrewarm(const PipelinePrewarm&) = delete;
    PipelinePrewarm& operator=(const PipelinePrewarm&) = delete;

    // Called at the end of every successful material upload. Does nothing when ZEREL_PREWARM is
    // exactly "0". `hardware_rt` says whether the renderer has hardware ray tracing; the setting
    // must be on too. A thread that cannot be started is reported on standard error and skipped:
    // the frame then compiles its variants itself.
    void prewarm(const Scene& scene, const RendererSettings& settings, bool hardware_rt,
                 const Environment& env = process_environment());

    // Compiles `variants` on a background thread, unless the prewarm is off (false: the caller
    // compiles them itself). Variants already being compiled for an earlier call are not asked again.
    using Variant = std::pair<std::shared_ptr<PipelineVariants>, SwitchKey>;
    bool compile(const std::vector<Variant>& variants, const Environment& env = process_environment());

private:
    struct Running {
        NamedThread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void prune_finished();

    PrewarmTables tables_;
    StartThread start_thread_;
    std::vector<Running> running_;
    std::vector<std::pair<const PipelineVariants*, SwitchKey>> asked_;
};

}  // namespace zerel::render
