// The path-traced side of frame recording: the light list and scene tree uploads, the frame's keys,
// the switch keys of the path-tracer tables, and the "Trace rays", reprojection and display passes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/scene/scene.h"
#include "render/gpu/gpu.h"
#include "render/lib/pipeline_variants.h"
#include "render/lib/render_settings.h"
#include "render/particles/particle_records.h"
#include "render/profiling/gpu_timings.h"
#include "render/renderer/frame_uniforms.h"
#include "render/scene/light_tree.h"
#include "render/scene/scene_lights.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

class Renderer;

// What the last light-list build left for the camera and the table choice.
struct LightListState {
    std::optional<LightTree> tree;
    UVec4 lights{};          // count, B, B + E, B + A
    uint32_t tree_node = 0;  // B + T with a tree, else 0
    bool holds_emissive = false;
};

struct PathTraceSettings;
PathTraceSettings path_trace_settings(const RendererSettings& settings);

// Light list step: rebuilt only when its key changed; writes the list into the geometry buffer
// (growing its light capacity when needed) and keeps the camera values.
void update_light_list(Renderer& r, const Scene& scene, std::span<const AuthoredLight> authored);

// Scene tree step: the tree over the packed records at the scene root, when the instance key changed.
void update_scene_tree(Renderer& r);

// The temporal-key hasher of the frame (before it is finished) and the reconstruction key.
struct FrameKeys {
    SipHasher13 temporal;
    uint64_t reconstruction = 0;
};
FrameKeys frame_keys(const Renderer& r, const CameraRecord& camera, const AtmosphereRecord& atmosphere,
                     std::span<const AuthoredLight> authored);

// UV_MODES of the scene's materials: its UV-mode, alpha-test and layer bits, decals, second map
// arrays, water or thin glass and tile blending.
uint32_t scene_uv_modes(const Renderer& r);
// Bytes 0, 1, 3, 4 and 7 of the frame's switches; the trace key adds bytes 5 and 6.
SwitchKey frame_base_key(const Renderer& r);
SwitchKey frame_trace_key(const Renderer& r);

// The "Viewmodel lighting probes" pass over the grid around the viewmodels; false without a grid.
bool record_viewmodel_probes(Renderer& r, gpu::CommandEncoder& encoder);

// Whether the frame needs "Volume sun shadows": a path-traced frame with a sun, an emitter whose
// volume scatters sunlight (positive sun scattering and albedo) and some particle range in use.
bool wants_volume_sun_shadows(const EmitterRecords& records, bool path_traced, float sun_intensity);

// The "Volume sun shadows" pass over the slots up to the highest range end.
void record_volume_sun_shadows(Renderer& r, gpu::CommandEncoder& encoder, uint32_t highest_end);

class RrPipelines;
struct TracedPasses {
    uint32_t samples = 0;        // this frame; no "Trace rays" pass when 0
    bool light_sampling = true;  // the table with light sampling
    // With Ray Reconstruction: "Trace rays" writes its colour image (group 3) and the portable
    // passes are left to its fall-back.
    std::optional<std::pair<const RrPipelines*, gpu::BindGroup>> rr;
};

// Whether the portable path tracer's pipelines for this frame are compiled, and on a driver that
// compiles at the first dispatch compiled by it too (PipelineVariants::ready). When not, that is done
// on a background thread and the answer is false; with the prewarm switched off the frame compiles
// them itself (true).
bool traced_pipelines_ready(Renderer& r, bool light_sampling, bool viewmodel_probes);

// At the end of a material upload in a session that has not traced yet: compiles ahead, at the
// process's priority, the traced pipelines the scene's first sample will wait for whose code an earlier
// process left in the caches (PipelinePrewarm::compile_ahead), so that on a later start the first
// switch to Path trace finds them ready.
void compile_traced_pipelines_ahead(Renderer& r, const Scene& scene);

// "Trace rays", "Reproject temporal denoise history" and "Denoise and tone map", with timestamp
// pairs 5, 6 and 7.
void record_path_traced_passes(Renderer& r, gpu::CommandEncoder& encoder, GpuTimings::Frame& timing,
                               const TracedPasses& passes);

}  // namespace zerel::render
