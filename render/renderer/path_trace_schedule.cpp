// Samples per frame, camera jumps and the display filter's fade.
#include "render/renderer/path_trace_schedule.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

uint32_t samples_this_frame(uint32_t samples_per_frame, uint32_t accumulated_samples, bool reconstruction) {
    // The request is bounded first, so a setting of 0 still traces one sample while reconstruction
    // is on.
    const uint32_t n = std::clamp<uint32_t>(samples_per_frame, 1, kMaxSamplesPerFrame);
    if (reconstruction) return n;
    // The counts are unsigned, so the comparison has to come before the subtraction, which would
    // otherwise wrap once more than 4096 samples are in. With 4090 accumulated and 8 requested the
    // frame traces 6, and from 4096 on it traces none.
    const uint32_t remaining =
        accumulated_samples < kConvergedSamples ? kConvergedSamples - accumulated_samples : 0;
    return std::min(n, remaining);
}

bool camera_jump(const OrbitCamera& current, const std::optional<OrbitCamera>& previous) {
    if (!previous) return false;
    if (length(current.eye() - previous->eye()) > std::max(previous->distance * 0.25f, 1.0f)) return true;
    // offset() points from the target to the eye; the view directions are its negations.
    if (dot(current.offset(), previous->offset()) < 0.75f) return true;
    return std::fabs(current.fov_degrees - previous->fov_degrees) > 1.0f;
}

// The strength is 1 at weight 0, 0.5 at 128 and about 0.03 at 4096, so it approaches zero without
// reaching it.
float display_filter_strength(float sample_weight) { return 1.0f / (1.0f + sample_weight / 128.0f); }

RenderSize fitted_trace_size(uint32_t width, uint32_t height, float render_scale, const gpu::Limits& limits) {
    const double scale = usable_render_scale(render_scale);
    const double w = std::max(std::trunc(double(width) * scale), 1.0);
    const double h = std::max(std::trunc(double(height) * scale), 1.0);
    const double bytes = double(std::min(limits.max_buffer_size, limits.max_storage_buffer_binding_size));
    const double side = double(limits.max_texture_dimension_2d);
    // The shrink applies to both sides, so the byte count falls with its square, hence the root.
    // For 3840 × 2160 and a 128 MiB limit u is about 0.711, giving a width of 2730. The 1.0 entry
    // prevents enlarging.
    const double u = std::min({std::sqrt(bytes / (32.0 * w * h)), side / w, side / h, 1.0});
    return {uint32_t(std::max(std::floor(w * u), 1.0)), uint32_t(std::max(std::floor(h * u), 1.0))};
}

}  // namespace zerel::render
