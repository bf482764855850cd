// The prewarm: after each material upload, compiles the path-tracer variants the scene will need
// on a background thread, then saves the pipeline cache, so frames do not stall on compiles.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process/free_heap.h"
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
// The thread that compiles and warms up the optimised code after a quick first compile: nobody waits
// for it, and its own name tells it from the compiles a frame waits for.
inline constexpr const char* kOptimisedWarmUpThreadName = "zerel-optimise";
// ZEREL_COMPILE_DELAY_MS: every variant a prewarm thread compiles waits this long first, as on a
// slow CPU device (tests of what the editor does meanwhile); at most a minute.
inline constexpr uint32_t kMaxCompileDelayMs = 60'000;

class PipelinePrewarm {
public:
    using StartThread = std::function<Result<NamedThread>(std::string name, std::function<void()> body)>;

    explicit PipelinePrewarm(PrewarmTables tables, StartThread start_thread = NamedThread::spawn);
    // Stops the threads after the step they are on (a warm-up of the driver's compile is left at
    // once) and waits for them: they use the device, which outlives this object.
    ~PipelinePrewarm();
    // True once every thread started so far has done its work.
    bool idle() const;
    PipelinePrewarm(const PipelinePrewarm&) = delete;
    PipelinePrewarm& operator=(const PipelinePrewarm&) = delete;

    // Called at the end of every successful material upload. Does nothing when ZEREL_PREWARM is
    // exactly "0". `hardware_rt` says whether the renderer has hardware ray tracing; the setting
    // must be on too. A thread that cannot be started is reported on standard error and skipped:
    // the frame then compiles its variants itself. A thread started now waits `hold` first (a
    // stop ends the wait).
    void prewarm(const Scene& scene, const RendererSettings& settings, bool hardware_rt,
                 const Environment& env = process_environment(),
                 std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // The ray-reconstruction tables, once their own thread compiles them: later prewarms with
    // `nvidia_denoise` on compile those instead of the portable ones.
    void set_ray_reconstruction(std::function<std::optional<RayReconstructionTables>()> tables) {
        tables_.ray_reconstruction = std::move(tables);
    }

    // A variant and the bind groups its dispatch binds, set 0 first: a warm-up of the driver's
    // compile binds resources of their shapes.
    struct Variant {
        std::shared_ptr<PipelineVariants> table;
        SwitchKey key = 0;
        std::vector<gpu::BindGroup> groups;
    };
    // Compiles `variants` on a background thread, each then warmed up where the driver compiles at
    // the first dispatch (PipelineVariants::ready), unless the prewarm is off (false: the caller
    // compiles them itself). Variants already being compiled for an earlier call are not asked again.
    // `Priority::Background` is for variants no frame waits for yet: their compile runs at a lowered
    // priority, on a CPU device a core's worth of work that would otherwise halve what the frames and
    // the window get.
    enum class Priority : uint8_t { Awaited, Background };
    bool compile(const std::vector<Variant>& variants, const Environment& env = process_environment(),
                 Priority priority = Priority::Awaited);
    // Compiles, at the process's priority, those of `variants` whose code earlier work left in the
    // caches (gpu::Device::code_kept, in the optimised form or else the quick one): on a later start
    // they are ready soon after the first frame, also beside busy programs, and a session that never
    // asks spends a second of a core of its start on them. The others are left to `compile`.
    void compile_ahead(const std::vector<Variant>& variants, const Environment& env = process_environment());

private:
    struct Running {
        NamedThread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void prune_finished();
    // Starts `body` on a thread of that name, kept until `done`; false (said on standard error) where no
    // thread could be started.
    bool start(const char* name, std::function<void()> body, std::shared_ptr<std::atomic<bool>> done);
    // Runs `jobs` on a thread of their own, at a lowered priority when `lowered`.
    void warm_up_in_background(std::vector<gpu::WarmUpJob> jobs, bool lowered);

    // The material uploads' steps while a prewarm thread runs: one thread takes them in turn, so
    // uploads that come faster than a lowered compile ends (a busy machine) add no threads. Those of
    // uploads not begun yet are merged, none replaced.
    struct Queued {
        struct Next {
            PrewarmTables tables;  // the newest upload's
            std::vector<PrewarmStep> steps;
            bool ray_reconstruction = false;
            std::chrono::milliseconds delay{0};
        };
        std::mutex mutex;
        Next next;
        bool running = false;
    };

    PrewarmTables tables_;
    StartThread start_thread_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<Running> running_;
    std::vector<std::pair<const PipelineVariants*, SwitchKey>> asked_;
    std::shared_ptr<Queued> queued_ = std::make_shared<Queued>();
    HeapTrimmer trimmer_;  // made at the owner's priority, before any thread is lowered
};

}  // namespace zerel::render
