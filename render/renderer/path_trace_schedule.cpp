// Samples per frame, camera jumps and the display filter's fade.
#include "render/renderer/path_trace_schedule.h"

#include <algorithm>
#include <cmath>

namespace zerel::render {

uint32_t samples_this_frame(uint32_t samples_per_frame, uint32_t accumulated_samples, bool reconstruction) {
    const uint32_t n = std::clamp<uint32_t>(samples_per_frame, 1, kMaxSamplesPerFrame);
    if (reconstruction) return n;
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

float display_filter_strength(float sample_weight) { return 1.0f / (1.0f + sample_weight / 128.0f); }

}  // namespace zerel::render
