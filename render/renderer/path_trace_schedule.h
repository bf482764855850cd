// The per-frame decisions of the progressive path tracer taken on the CPU: how many samples a
// frame traces, when the camera moved too far for reprojected history, and how strongly the
// display filter acts at a sample count.
#pragma once

#include <cstdint>
#include <optional>

#include "core/math/orbit_camera.h"
#include "render/gpu/gpu.h"
#include "render/lib/viewport_targets.h"

namespace zerel::render {

inline constexpr uint32_t kConvergedSamples = 4096;
inline constexpr uint32_t kMaxSamplesPerFrame = 64;

// `samples_per_frame` clamped to 1..64 (0 counts as 1); without ray reconstruction no more than
// what is left before convergence.
uint32_t samples_this_frame(uint32_t samples_per_frame, uint32_t accumulated_samples, bool reconstruction);

// A move that reprojected history cannot follow: the eye moved by more than a quarter of the
// previous orbit distance (at least 1 m), the view turned by more than about 41°, or the field of
// view changed by more than 1°. Never a jump without a previous camera.
bool camera_jump(const OrbitCamera& current, const std::optional<OrbitCamera>& previous);

// The weight of the spatial filter in the displayed image: it fades out as samples accumulate.
float display_filter_strength(float sample_weight);

// The trace size for a viewport of `width` × `height` pixels: scaled by `render_scale` (clamped to
// 0.25 ..= 1), then shrunk evenly until the 32-byte-per-pixel guides fit the device's buffer limits
// and each side fits its largest 2D texture.
RenderSize fitted_trace_size(uint32_t width, uint32_t height, float render_scale, const gpu::Limits& limits);

}  // namespace zerel::render
