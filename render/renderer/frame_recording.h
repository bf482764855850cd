// Frame recording: `record_frame` turns the scene snapshot into the command buffers of one
// viewport frame (raster mode: scene upload check, level of detail, uniforms, transient lights,
// the raster and first-person passes and the post stack), and the frame state it keeps.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/effects/effect_snapshot.h"
#include "core/effects/screen_effect.h"
#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "render/gpu/gpu.h"
#include "render/lib/pipeline_prewarm.h"
#include "render/profiling/gpu_timings.h"
#include "render/renderer/frame_uniforms.h"
#include "render/renderer/path_trace_frame.h"
#include "render/renderer/path_trace_record.h"
#include "render/renderer/post_stack.h"
#include "render/renderer/raster_order.h"
#include "render/renderer/viewmodel_probe_grid.h"
#include "render/resources/effect_lights.h"

namespace zerel {
class WorkerPool;
}

namespace zerel::render {

class Renderer;

inline constexpr uint32_t kMaxAccumulatedSamples = 4096;

// Kept by the renderer between frames; the accumulation and temporal state is the base.
struct FrameState : PathTraceFrameState {
    uint64_t frame_number = 0;
    float instance_stage_ms = 0.0f, scene_stage_ms = 0.0f, recording_ms = 0.0f;
    uint32_t draw_count = 0;
    // The last recorded frame was path traced; or it was drawn in raster because the path tracer's
    // pipelines were still compiling.
    bool traced = false;
    bool path_tracer_compiling = false;
    bool raster_stand_in = false;  // drawn in raster ahead of a new view's first traced sample
    std::optional<OrbitCamera> recorded_camera;               // the camera of the last recorded frame
    std::optional<uint64_t> recorded_scene_key;               // the scene it drew, in path-trace mode
    std::vector<PipelinePrewarm::Variant> awaited_pipelines;  // compiling for the stand-in's view
    uint32_t frame_samples = 0;                               // traced by the last path-traced frame
    bool remembered_nvidia_denoise = false;
    std::string reconstruction_status;
    std::string_view hardware_rt_status = "Unavailable: using portable compute traversal";
    std::optional<AtmosphereRecord> atmosphere;
    uint32_t packed_record_count = 0;
    RasterInstanceOrder raster_order;
    uint32_t raster_order_capacity = 0;
    std::optional<uint64_t> raster_records_key;  // the instance hash of the records in raster order
    EffectLightTracker effect_lights;
    std::optional<uint64_t> transient_block_hash;
    // This frame may hold particles or transient lights: its trace sees them and its display pass
    // draws their overlay.
    bool transient_effects = true;
    // The frame traces and displays through the pipelines with that code compiled out.
    bool lean_pipelines = false;
    std::optional<uint64_t> effect_light_hash;  // the last frame's, to see the effect lights change
    std::unique_ptr<GpuTimings> timings;
    std::optional<GpuTimings::Frame> submitted_timing;  // the last recorded frame's, until submitted
    PostStackState post;
    ScreenEffect screen_effect{};
    gpu::BindGroup viewmodel_scene_group;  // the last frame's, released at the next
    LightListState light_list;
    ViewmodelProbeGridState probe_grid;
};

struct FrameInputs {
    const Scene* scene = nullptr;
    OrbitCamera camera;
    std::optional<uint32_t> highlighted;
    bool skip_when_unchanged = true;
    bool instances_only = false;
    WorkerPool* pool = nullptr;
    const EffectSnapshot* effects = nullptr;  // none: no effect lights
    // The caller expects a traced sample to take long (a CPU device): a camera not drawn before, or
    // an edit of the scene (`scene_edited`) that changes what is drawn, is drawn in raster first, so
    // the moved view or the edit shows while its first sample traces in the next frame.
    bool raster_before_slow_sample = false;
    // The scene was edited or opened since the frame before; a play step or an animation is no edit.
    bool scene_edited = false;
};

// The empty list when the device failed; else the frame's command buffers, to be submitted in order.
std::vector<gpu::CommandBuffer> record_frame(Renderer& renderer, const FrameInputs& inputs);

// A raster stand-in is showing and the pipelines it waited for have compiled since.
bool awaited_pipelines_ready(const Renderer& renderer);

// After the caller submitted the frame's command buffers: asks for its timestamp readback.
void frame_submitted(Renderer& renderer);
// The caller submitted only part of the frame: its timestamps are given up and the accumulation
// starts over, since some pixels hold one frame of samples more than others.
void frame_dropped(Renderer& renderer);

}  // namespace zerel::render
