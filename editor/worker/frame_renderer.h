// The renderer as the frame-preparation worker drives it: the worker owns
// one and is its only user. The GPU renderer and a recording fake implement it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/effect_snapshot.h"
#include "core/effects/screen_effect.h"
#include "core/math/orbit_camera.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "core/thread/channel.h"
#include "editor/app/host_interfaces.h"
#include "editor/worker/band_gate.h"
#include "editor/worker/device_poller.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

// Recorded GPU work of one frame, submitted later by the hand-off.
class RecordedWork {
public:
    virtual ~RecordedWork() = default;
};

struct RecordedFrame {
    uint64_t frame = 0;                  // the renderer's frame number
    std::unique_ptr<RecordedWork> work;  // none when nothing was recorded
    double instance_ms = 0.0, scene_ms = 0.0;
};

// What the renderer says about itself beside a recorded frame. Figures the renderer does not keep
// stay at their "none" values.
struct RendererReport {
    std::string hardware_rt_status;
    bool hardware_rt_available = false;
    std::string ray_reconstruction_status;
    bool ray_reconstruction_available = false;
    std::optional<ParticleStats> particles;  // none until the GPU counters first arrive
    std::vector<TextureResidency> texture_residency;
    UploadStatistics assets;
};

// Longest wait for a band in one go: commands that come meanwhile (an edit, a moved view) wait no
// longer than this. The fence wait cannot be woken by a command, and beside busy programs a band
// takes 20 ms and more, so a long wait would hold the edit's picture back by as much.
inline constexpr std::chrono::milliseconds kBandWait{2};

class FrameRenderer : public DevicePoller {
public:
    // Switches on the asynchronous GPU particle counters; the worker does so once it has built the renderer.
    virtual void enable_particle_counters() {}
    // Lends the editor's worker pool (it outlives the renderer) for the geometry built on loading a scene.
    virtual void lend_worker_pool(WorkerPool* pool) { (void)pool; }
    // The renderer's report as of the last recorded frame; none where the renderer keeps no figures.
    virtual std::shared_ptr<const RendererReport> report() const { return nullptr; }
    virtual FrameRenderSettings settings() const = 0;
    virtual void apply_settings(const FrameRenderSettings& settings) = 0;
    virtual void reset_accumulation() = 0;
    virtual uint32_t accumulated_samples() const = 0;
    // The level-of-detail counts of the last recorded frame; none where levels are not chosen.
    virtual FrameLodStatistics lod_statistics() const { return {}; }
    // The draw count, target size and reconstruction state of the last recorded frame.
    virtual FrameDrawStatistics draw_statistics() const { return {}; }
    // GPU timestamp readouts finished since the last call, oldest first; none without timestamps.
    virtual std::vector<GpuFrameReadout> take_gpu_readouts() { return {}; }
    virtual bool gpu_timestamps() const { return false; }
    virtual bool deferred_resize() const = 0;
    // Work finished in the background (decoded textures) waits for the next frame to show it.
    virtual bool background_results_ready() const { return false; }
    // True when the viewport targets were re-created; `uncapped` skips the 2048 cap.
    virtual bool size_viewport(uint32_t width, uint32_t height, bool uncapped) = 0;
    virtual void update_scene(const Scene& scene, std::optional<uint32_t> highlight, bool skip_if_unchanged,
                              bool instances_only) = 0;
    // The scene's materials and textures, for a new scene or a preview.
    virtual Status upload_scene_resources(const Scene& scene, bool stream_textures) = 0;
    // The last upload installed the scene's resources, though a sky image that failed failed it.
    virtual bool last_upload_installed() const { return false; }
    // Messages for the user queued since the last call.
    virtual std::vector<std::string> take_messages() = 0;
    virtual std::optional<std::string> take_animation_error() = 0;
    virtual Status check_particle_budget(const EffectSnapshot& snapshot) = 0;
    // The game's screen effect for the frames recorded from now on; all zeros draws none.
    virtual void set_screen_effect(const ScreenEffect& effect) { (void)effect; }
    // Waits until the GPU has finished the frame submitted last, whose buffers the next frame
    // writes again. The worker calls it before a frame's preparation starts: the wait is the GPU's
    // time, not preparation, and the request read after it is the newest.
    virtual void await_previous_frame() {}
    virtual RecordedFrame record_frame(const Scene& scene, const OrbitCamera& camera,
                                       std::optional<uint32_t> highlight) = 0;
    // The scene the next frame records was edited (by the user or an agent) or opened since the
    // frame before: unlike a play step or an animation, its change is shown at once, in raster
    // ahead of a slow first traced sample.
    virtual void scene_edited() {}
    // Submits on the queue; `on_done` runs once when the GPU has finished it
    // (also when the device is lost), on whatever thread polls the device.
    virtual void submit(std::unique_ptr<RecordedWork> work, std::function<void()> on_done) = 0;
    virtual void after_submit() = 0;
    // Gives up a recorded frame that will not be submitted (its scene was replaced meanwhile).
    virtual void discard(std::unique_ptr<RecordedWork> work) { (void)work; }
    // A path-traced frame goes to the GPU in bands of bounded GPU time, so that the UI's present, a
    // screenshot or an upload never waits behind more than one: `poll` submits the next band once
    // the one before has finished. The frame counts as submitted when this turns false.
    virtual bool submitting_bands() const { return false; }
    // Gives up the rest of such a frame when it only adds samples to an accumulation (its view has
    // changed since, so they would be thrown away), or when it is a raster frame of a scene that
    // `scene_opened` says was left for another; false for a view's first frame that no raster
    // stand-in shows and a raster frame of a scene still open, which always finish, and when no
    // frame is being submitted.
    virtual bool drop_bands(bool scene_opened) {
        (void)scene_opened;
        return false;
    }
    // Submits the rest of such a frame now, waiting for each band.
    virtual void finish_bands() {}
    // Waits up to `limit` for the band on the GPU (false at once when there is none), so the next
    // band follows it without waiting for a poll.
    virtual bool await_band(std::chrono::milliseconds limit) {
        (void)limit;
        return false;
    }
    // Waits up to `limit` while the frame submitted last is still on the GPU, which the next one is
    // recorded only after; false at once when it is not.
    virtual bool await_previous_frame(std::chrono::milliseconds limit) {
        (void)limit;
        return false;
    }
    // While path traced, a new viewport size is taken only once it has been asked for this long.
    virtual void set_resize_settle_time(std::chrono::milliseconds settle) { (void)settle; }
    virtual void set_band_gate(std::shared_ptr<BandGate> gate) { (void)gate; }
};

// The worker's clock and its one blocking wait, injected so that tests step time.
// now() may be called from GPU completion callbacks on other threads.
template <typename Command>
class WorkerClock {
public:
    virtual ~WorkerClock() = default;
    virtual Instant now() = 0;
    virtual Received<Command> wait_for_command(Receiver<Command>& inbox, Instant deadline) = 0;
};

template <typename Command>
class SteadyWorkerClock final : public WorkerClock<Command> {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    Received<Command> wait_for_command(Receiver<Command>& inbox, Instant deadline) override {
        return inbox.receive_until(deadline);
    }
};

}  // namespace zerel::editor::worker
