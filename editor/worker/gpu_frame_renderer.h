// The worker's renderer over the GPU renderer and its raster frame, on a device without a
// surface: frames go to the off-screen viewport targets and are read back on request.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/image/image.h"
#include "editor/worker/frame_renderer.h"
#include "editor/worker/viewport_exchange.h"
#include "render/gpu/gpu.h"
#include "render/lib/gpu_error_slot.h"
#include "render/lib/viewport_targets.h"
#include "render/renderer/trace_slices.h"

namespace zerel::render {
class Renderer;
}

namespace zerel::editor::worker {

// Read-backs asked of the next submitted frame: any thread asks, the worker answers each once.
class FrameCaptures {
public:
    using Answer = std::function<void(Result<Image>)>;
    void request(Answer answer);
    std::vector<Answer> take();

private:
    std::mutex mutex_;
    std::vector<Answer> pending_;
};

// One device for the worker's renderer and the UI, made on the adapter a headless renderer
// would use; `instance_extensions` and `device_extensions` are what a window surface needs.
// With `ngx_instance_extensions` (Ray Reconstruction's start-up answer) the instance carries them
// too and an NVIDIA adapter's device gets the runtime's device extensions; where that cannot be
// done one line goes to `err` and the ordinary device is made.
struct SharedGpuDevice {
    std::shared_ptr<gpu::Instance> instance;
    std::shared_ptr<gpu::Device> device;
};
using NgxInstanceExtensions = std::optional<std::vector<std::string>>;
Result<SharedGpuDevice> create_shared_gpu_device(std::vector<std::string> instance_extensions = {},
                                                 std::vector<std::string> device_extensions = {},
                                                 const NgxInstanceExtensions& ngx_instance_extensions = {},
                                                 const std::function<void(const std::string&)>& err = {});

class GpuFrameRenderer final : public FrameRenderer {
public:
    // Picks the first Vulkan adapter (the CPU one when there is nothing else) and builds the
    // renderer; the error says why no device could be made.
    static Result<std::unique_ptr<GpuFrameRenderer>> create_headless(
        std::filesystem::path project_root, std::shared_ptr<FrameCaptures> captures = nullptr);
    // The renderer on a device it shares with the UI; each submitted frame is copied into
    // `exchange` (optional) for the UI to sample once it has finished.
    static Result<std::unique_ptr<GpuFrameRenderer>> create_on(std::shared_ptr<gpu::Device> device,
                                                               std::filesystem::path project_root,
                                                               std::shared_ptr<FrameCaptures> captures,
                                                               std::shared_ptr<ViewportExchange> exchange,
                                                               std::optional<render::GpuErrorSlot> slot = {});
    ~GpuFrameRenderer() override;

    void poll() override;
    std::optional<std::string> recorded_error() const override;
    // The renderer's own settings, which every frame is recorded with.
    FrameRenderSettings settings() const override;
    void apply_settings(const FrameRenderSettings& settings) override;
    void reset_accumulation() override;
    uint32_t accumulated_samples() const override;
    FrameLodStatistics lod_statistics() const override;
    FrameDrawStatistics draw_statistics() const override;
    std::vector<GpuFrameReadout> take_gpu_readouts() override;
    bool gpu_timestamps() const override;
    bool deferred_resize() const override { return pending_size_.has_value(); }
    bool background_results_ready() const override;
    bool size_viewport(uint32_t width, uint32_t height, bool uncapped) override;
    void lend_worker_pool(WorkerPool* pool) override;
    void update_scene(const Scene& scene, std::optional<uint32_t> highlight, bool skip_if_unchanged,
                      bool instances_only) override;
    Status upload_scene_resources(const Scene& scene, bool stream_textures) override;
    bool last_upload_installed() const override;
    std::vector<std::string> take_messages() override;
    std::optional<std::string> take_animation_error() override;
    // Hands the snapshot to the next recorded frame; an error for one beyond the particle budget.
    Status check_particle_budget(const EffectSnapshot& snapshot) override;
    void set_screen_effect(const ScreenEffect& effect) override;
    void await_previous_frame() override;
    RecordedFrame record_frame(const Scene& scene, const OrbitCamera& camera,
                               std::optional<uint32_t> highlight) override;
    void submit(std::unique_ptr<RecordedWork> work, std::function<void()> on_done) override;
    // The effects the submitted frame drew count as shown: the runtime no longer counts them unseen.
    void after_submit() override;
    void discard(std::unique_ptr<RecordedWork> work) override;
    bool submitting_bands() const override { return bands_.has_value(); }
    bool drop_bands(bool scene_opened) override;
    void scene_edited() override { scene_edited_ = true; }
    void finish_bands() override;
    bool await_band(std::chrono::milliseconds limit) override;
    bool await_previous_frame(std::chrono::milliseconds limit) override;
    void set_resize_settle_time(std::chrono::milliseconds settle) override { resize_settle_ = settle; }
    void set_band_gate(std::shared_ptr<BandGate> gate) override { gate_ = std::move(gate); }
    void enable_particle_counters() override;
    std::shared_ptr<const RendererReport> report() const override;

    // Waits for the GPU and reads the off-screen colour target (RGBA8, rows top to bottom).
    Result<Image> read_color();
    // Host-pixel delivery: the pixels of `write`'s buffer go to the exchange once its frame is done.
    void read_hand_off(const ViewportExchange::Write& write, uint32_t width, uint32_t height);

private:
    using Clock = std::chrono::steady_clock;
    // A path-traced frame on its way to the GPU band by band, or a raster frame slice by slice.
    struct Bands {
        render::TracedFrameParts parts;
        size_t pass = 0;  // the banded pass the next band belongs to
        uint32_t next_row = 0;
        uint32_t samples = 1;
        bool kept = false;  // finishes even when the view moves: a first sample nothing stands in for
        std::function<void()> on_done;
        struct InFlight {
            gpu::SubmissionIndex index = 0;
            size_t pass = 0;
            uint32_t rows = 0;
            Clock::time_point submitted{};
        };
        std::deque<InFlight> in_flight;              // the bands on the GPU, oldest first
        std::optional<Clock::time_point> completed;  // the oldest seen finished, held by the test delay
        Clock::time_point previous_end{};            // the band before the oldest seen finished
        std::deque<std::vector<gpu::CommandBuffer>> slices;  // a raster frame's slices still to submit
        bool raster() const { return !slices.empty(); }
    };
    struct BandTiming {
        gpu::SubmissionIndex index = 0;
        size_t pass = 0;
        uint32_t rows = 0, samples = 1;
        Clock::time_point submitted{};
    };

    GpuFrameRenderer();
    // Submits the frame's buffers (what follows its last band, or a whole frame) with the hand-off, the
    // completion callback and the read-backs asked for; returns the submission.
    gpu::SubmissionIndex submit_rest(std::vector<gpu::CommandBuffer> buffers, std::function<void()> on_done);
    void submit_band();
    // The sizer of the frame's `pass`th banded pass: the trace's rows cost per sample, the passes
    // after it once per frame.
    render::TraceBandSizer& band_sizer(size_t pass);
    void measured(size_t pass, uint32_t rows, uint32_t samples, Clock::time_point start,
                  Clock::time_point end);
    // Submits bands until as many as may wait are on the GPU.
    void queue_bands();
    // The oldest band on the GPU has ended.
    void band_ended();
    // Tells the window how many bands are on the GPU (none once the frame is gone).
    void publish_bands();
    void advance_bands();
    bool finished(gpu::SubmissionIndex index);
    // The trace's last measured rate says a first sample would take longer than the moved view may
    // wait to show.
    bool slow_sample() const;
    // A raster stand-in handed to the window is not on its screen yet: the traced frame after it
    // starts once it is (or its wait is over), so that its paint does not wait behind a band nor
    // share the CPU device with one.
    bool stand_in_unpainted();
    // Sets the word that makes the trace's bands on the device return at once (see ViewportTargets).
    void set_trace_cut(bool cut);

    // Declared in this order so the renderer goes before its device, and the device before the instance.
    std::unique_ptr<gpu::Instance> instance_;
    std::shared_ptr<gpu::Device> device_;
    std::unique_ptr<render::Renderer> renderer_;
    std::filesystem::path project_root_;
    std::shared_ptr<FrameCaptures> captures_;
    std::shared_ptr<ViewportExchange> exchange_;
    std::optional<gpu::SubmissionIndex> in_flight_;
    uint64_t recorded_frame_ = 0;
    bool scene_edited_ = false;                       // since the last recorded frame
    bool trace_cut_ = false;                          // the bands on the device trace nothing
    std::optional<EffectSnapshot> effects_;           // handed to the next recorded frame only
    std::optional<EffectSnapshot> recorded_effects_;  // what the last recorded frame drew
    std::optional<Bands> bands_;
    struct UnpaintedStandIn {
        uint64_t frame = 0;
        std::optional<Clock::time_point> until;  // from when the traced frame after it is ready
    };
    std::optional<UnpaintedStandIn> stand_in_;
    std::shared_ptr<BandGate> gate_;
    std::optional<BandTiming> last_band_;              // the last band of a frame, timed once it has finished
    std::vector<render::TraceBandSizer> band_sizers_;  // one a banded pass, the trace first
    uint32_t trace_rows_ = 0;                          // workgroup rows of the last traced frame
    // A test hook: each band of the trace counts as finished this long after its submission at the
    // earliest, as on a slow device.
    std::chrono::milliseconds band_delay_{0};
    uint32_t slow_sample_ms_ = 0;  // a first sample expected to take longer is drawn in raster first
    // ZEREL_TRACE_BANDS=0 submits traced and raster frames whole, for measurements; with the test
    // delay a traced frame's passes go one submission each, its trace held as one band.
    bool bands_on_ = true;
    std::chrono::milliseconds resize_settle_{0};
    struct PendingSize {
        render::RenderSize size;
        Clock::time_point first;
    };
    std::optional<PendingSize> pending_size_;
};

}  // namespace zerel::editor::worker
