// The records the UI thread, the frame-preparation worker, GPU completion
// callbacks and the latency observer share, each behind its own mutex.
// Lock order: FrameRequestSlot before WorkerStatus, LatencyTracker before
// WorkerStatus, LatencyTracker before the profiler history; nothing else nests.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "editor/app/frame_timing.h"

namespace zerel {
struct EntityUpdate;
}

namespace zerel::editor::worker {

struct RendererReport;

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A value with the mutex that guards it.
template <typename T>
struct Guarded {
    mutable std::mutex mutex;
    T value;
};

enum class SchedulingMode : uint8_t { Late = 0, Immediate = 1, Throughput = 2 };

// "Late", "Immediate" or "Throughput".
const char* scheduling_name(SchedulingMode mode);

enum class RenderMode : uint8_t { Raster = 0, PathTrace = 1 };

// The render settings a frame asks for and the renderer applies.
struct FrameRenderSettings {
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    float lod_pixel_error = 1.0f;
    RenderMode mode = RenderMode::Raster;
    bool grid = true, denoise = false, temporal_denoise = false, nvidia_denoise = false, hardware_rt = false,
         mesh_lod = true, lod_tint = false;
    bool operator==(const FrameRenderSettings&) const = default;
};

// One input event carried from the UI to the frame that shows it.
struct InputEvent {
    uint64_t number = 0;    // the UI's event number
    uint64_t session = 0;   // input session of the simulation
    uint64_t sequence = 0;  // sequence within the session
    bool needs_simulation = false;
    Instant received{};                // when the UI saw the input
    std::optional<Instant> published;  // when the gameplay input mailbox latched it
    std::string_view source = "ui";    // "ui", "native" or "mcp"
};

// What the viewport panel asks the worker to draw; rewritten every UI pass.
struct FrameRequest {
    std::vector<InputEvent> input_events;  // taken (emptied) by the worker
    std::optional<uint32_t> highlight;
    Instant reference{};
    Duration frame_interval = std::chrono::milliseconds(16);
    std::shared_ptr<const Scene> scene;
    uint32_t viewport_size[2] = {0, 0};
    bool uncapped_size = false;
    float look_delta[2] = {0.0f, 0.0f};
    bool sticky = false;
    FrameRenderSettings settings;
    OrbitCamera camera;
    float slack_ms = 1.0f;
    SchedulingMode scheduling = SchedulingMode::Throughput;
    uint64_t view_serial = 0;  // of the UI's view that the request describes
    // Captures in flight: start no frame that would still be running at `from`, until `until`.
    std::optional<Instant> hold_from, hold_until;
    // The UI's frame-rate cap: frames start at least this far apart, whatever asked for them (a
    // texture decoded in the background, a command, the simulation); zero without a cap.
    Duration min_frame_interval{};
};

using FrameRequestSlot = Guarded<std::optional<FrameRequest>>;

struct InFlightFrame {
    uint64_t frame = 0;
    Instant submitted{};
};

struct WorkerStatus {
    std::deque<InFlightFrame> in_flight;   // oldest first
    std::optional<float> gpu_viewport_ms;  // the newest GPU timestamp readout's frame time
    bool gpu_timestamps = false;           // the device writes timestamps
    FrameTiming timing;
    std::optional<Instant> last_completion;
    uint64_t submissions = 0;
    float queue_latency_ms = 0.0f;
    float gpu_frame_ms = 1.0f;
    float submit_ms = 0.0f;
    Duration last_frame_gpu{};      // the last completed frame's GPU time, unsmoothed and unclamped
    uint64_t missed_deadlines = 0;  // prepared frames that ended after their scheduling deadline
};

using WorkerStatusSlot = Guarded<WorkerStatus>;

// One span of a frame's preparation; kinds 3 to 7 come from the worker.
struct FrameSpan {
    Instant start{}, end{};
    uint8_t kind = 0;
};

// The instants an input goes through, from the UI to the screen.
struct InputLatencyRecord {
    InputEvent event;
    Instant taken{}, prepared{};
    std::optional<uint64_t> response_frame_id;
    std::optional<Instant> ui_submitted, ui_completed, present_call, present_return;
};

// The renderer's level-of-detail counts of a frame, per level.
struct FrameLodStatistics {
    static constexpr size_t kLevels = 9;
    uint64_t objects = 0;
    uint32_t switches = 0;
    std::array<uint32_t, kLevels> instances{};
    std::array<uint64_t, kLevels> triangles{};
};

// The renderer's own figures of a recorded frame.
struct FrameDrawStatistics {
    uint32_t draws = 0;
    uint32_t size[2] = {0, 0};  // the render targets' pixels
    bool reconstruction_active = false;
    bool path_traced = false;  // the image is path traced
    // Path tracing was asked for, but its pipelines are still compiling: the image is raster.
    bool path_tracer_compiling = false;
    // Drawn in raster ahead of a moved camera's first traced sample, which the next frame traces.
    bool raster_stand_in = false;
};

// One measured GPU pass of a frame, milliseconds from the frame's start; `pass` is the profiler's.
struct GpuPassReadout {
    float start_ms = 0.0f, end_ms = 0.0f;
    uint8_t pass = 0;
};

// The GPU timestamps of one frame, read back some frames after it was submitted.
struct GpuFrameReadout {
    uint64_t frame = 0;
    float total_ms = 0.0f;
    std::vector<GpuPassReadout> passes;
    bool complete = false;  // false: only the passes were timed, so the total leaves out work between them
};

// One prepared frame, carried from the worker to the UI and the profiler.
struct FrameRecord {
    uint64_t frame = 0;  // the renderer's frame number
    Instant prepare_start{};
    uint32_t queue_depth = 1;
    std::vector<FrameSpan> spans;
    uint64_t targets_generation = 0;
    std::shared_ptr<const Scene> published_scene;
    FrameRenderSettings requested, applied;
    uint32_t simulation_step = 0;
    uint32_t accumulated_samples = 0;
    float total_ms = 0.0f;
    std::vector<InputLatencyRecord> inputs;
    uint64_t max_input_seq = 0;
    float look_delta[2] = {0.0f, 0.0f};
    bool sticky = false;
    bool brief_effect = false;
    bool missed_deadline = false;
    uint64_t view_serial = 0;            // of the request the frame was prepared for
    uint32_t viewport_size[2] = {0, 0};  // in pixels, as the request asked
    // The newest frame whose image this one leaves on screen: itself when it drew,
    // the last drawn one when it had nothing to draw (a converged path trace).
    uint64_t image_frame = 0;
    uint64_t rendered_frames = 0;  // the worker's count of rendered frames, this one included
    FrameLodStatistics lod;
    FrameDrawStatistics draw;
    uint64_t objects = 0;             // in the scene the frame drew
    float update_ms = 0.0f;           // the simulation's last step, while playing
    uint64_t fixed_steps = 0;         // simulation steps first shown by this frame
    double simulation_time = 0.0;     // the game time the frame shows, while playing
    double dropped_catch_up_s = 0.0;  // simulation catch-up time dropped this play session
    // While playing: the simulation's entity states the frame shows (the UI's play update).
    std::shared_ptr<const std::vector<EntityUpdate>> bodies;
    // What the renderer said of itself with this frame; none from a renderer that keeps no figures.
    std::shared_ptr<const RendererReport> report;
};

using FrameRecordSlot = Guarded<std::optional<FrameRecord>>;

// The profiler's view of one frame.
struct ProfileFrame {
    uint64_t id = 0;  // the frame number
    Instant prepare_start{};
    float total_ms = 0.0f;
    std::vector<FrameSpan> spans;
    std::optional<Instant> submit_start, submit_end, gpu_completed;
    std::optional<Instant> ui_submitted, ui_completed, present_start, present_end;
    uint64_t input_watermark = 0;
    std::vector<InputLatencyRecord> inputs;
    uint32_t draws = 0;
    uint32_t size[2] = {0, 0};
    uint64_t objects = 0;
    float update_ms = 0.0f;
    uint64_t fixed_steps = 0;
    std::optional<GpuFrameReadout> gpu;
};

inline constexpr size_t kProfileHistoryLength = 120;

using ProfileHistory = Guarded<std::deque<ProfileFrame>>;

// The record with this id, or none once it has left the history.
ProfileFrame* find_profile_frame(std::deque<ProfileFrame>& history, uint64_t id);

// Appends, dropping the oldest first when the history is full.
void push_profile_frame(ProfileHistory& history, ProfileFrame frame);

}  // namespace zerel::editor::worker
