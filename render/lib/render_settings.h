// Render settings: the renderer's own copy of the settings and the
// environment switches read once when a renderer is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "render/lib/environment.h"

namespace zerel::render {

// The requested settings, as render.set leaves them, that the renderer takes over at every frame step.
struct RenderArgs {
    bool path_trace = false;
    bool grid = true;
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    bool denoise = true;
    bool temporal_denoise = true;
    bool nvidia_denoise = false;
    bool hardware_rt = true;
    bool mesh_lod = true;
    bool lod_tint = false;
    float lod_pixel_error = 1.0f;
};

// Switches read once by the renderer's construction, in this order. The pipeline cache's two are read
// where the cache acts (the device request, the SPIR-V and driver cache folders, the cache file), by
// one rule.
struct RenderSwitches {
    bool mesh_lod = true;
    float lod_pixel_error = 1.0f;
    bool lod_tint = false;
    bool lod_thread = true;
    bool alpha_cores = true;
    bool alpha_twins = true;
    bool alpha_cone = true;
};

RenderSwitches read_render_switches(const Environment& env = process_environment());
// ZEREL_LOD_PIXEL_ERROR: 1.0 unless a finite decimal, which is clamped to 0.1 ..= 1000.
float parse_lod_pixel_error_switch(const std::optional<std::string>& value);

// The renderer's copy of the settings.
struct RendererSettings {
    bool path_trace = false;
    bool grid = true;
    bool portable_denoise = true;
    bool temporal_denoise = true;
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    bool nvidia_denoise = false;
    bool hardware_rt = false;
    bool mesh_lod = true;
    bool lod_tint = false;
    float lod_pixel_error = 1.0f;
};

RendererSettings initial_renderer_settings(const RenderSwitches& switches, bool ray_reconstruction_started,
                                           bool hardware_rt_state);

// Copies the requested settings in; true when the path-trace mode changed, which restarts the
// accumulation. Fitting the render size is the caller's next step.
bool apply_requested_settings(RendererSettings& settings, const RenderArgs& requested);

}  // namespace zerel::render
