// Render settings and switches.
#include "render/lib/render_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/utf8.h"

namespace zerel::render {

float parse_lod_pixel_error_switch(const std::optional<std::string>& value) {
    if (!value || !is_valid_utf8(*value) || value->empty()) return 1.0f;
    // A decimal f32 in plain or exponent form, nothing else around it.
    const std::string& text = *value;
    // strtof by itself would also take leading blanks, "inf", "nan" and hexadecimal such as
    // "0x10"; the character set rules these out beforehand.
    const bool decimal_only = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    if (!decimal_only) return 1.0f;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    // Parsing must reach the last character: "1.5e" stops before the "e" and gives 1.0. "1e99"
    // overflows to infinity and gives 1.0 too, whereas "5000" is finite and is clamped to 1000.
    if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return 1.0f;
    return std::clamp(parsed, 0.1f, 1000.0f);
}

// Each field is assigned here, so the defaults in RenderSwitches do not show through in the
// result.
RenderSwitches read_render_switches(const Environment& env) {
    RenderSwitches s;
    s.mesh_lod = off_when_exactly_zero(env("ZEREL_MESH_LOD"));
    s.lod_pixel_error = parse_lod_pixel_error_switch(env("ZEREL_LOD_PIXEL_ERROR"));
    s.lod_tint = on_when_exactly_one(env("ZEREL_LOD_TINT"));
    s.lod_thread = off_when_exactly_zero(env("ZEREL_LOD_THREAD"));
    s.alpha_cores = off_when_exactly_zero(env("ZEREL_ALPHA_CORES"));
    s.alpha_twins = off_when_exactly_zero(env("ZEREL_ALPHA_TWINS"));
    s.alpha_cone = off_when_exactly_zero(env("ZEREL_ALPHA_CONE"));
    return s;
}

RendererSettings initial_renderer_settings(const RenderSwitches& switches, bool ray_reconstruction_started,
                                           bool hardware_rt_state) {
    // Fields not set here, such as render_scale and path_trace, keep their struct defaults until
    // apply_requested_settings runs.
    RendererSettings s;
    s.nvidia_denoise = ray_reconstruction_started;
    s.hardware_rt = hardware_rt_state;
    s.mesh_lod = switches.mesh_lod;
    s.lod_tint = switches.lod_tint;
    s.lod_pixel_error = switches.lod_pixel_error;
    return s;
}

bool apply_requested_settings(RendererSettings& settings, const RenderArgs& requested) {
    // Compared before the copy below overwrites the old mode. Changes to the other settings,
    // render_scale included, do not make the result true.
    const bool restart = settings.path_trace != requested.path_trace;
    settings.path_trace = requested.path_trace;
    settings.grid = requested.grid;
    settings.render_scale = requested.render_scale;
    settings.samples_per_frame = requested.samples_per_frame;
    settings.portable_denoise = requested.denoise;
    settings.temporal_denoise = requested.temporal_denoise;
    settings.nvidia_denoise = requested.nvidia_denoise;
    settings.hardware_rt = requested.hardware_rt;
    settings.mesh_lod = requested.mesh_lod;
    settings.lod_tint = requested.lod_tint;
    // A NaN or infinite request keeps the previous value, as clamp would let NaN through. The
    // range is narrower than that of the environment switch: a request of 40 becomes 16, while the
    // switch may start the renderer at 40.
    if (std::isfinite(requested.lod_pixel_error))
        settings.lod_pixel_error = std::clamp(requested.lod_pixel_error, 0.1f, 16.0f);
    return restart;
}

}  // namespace zerel::render
