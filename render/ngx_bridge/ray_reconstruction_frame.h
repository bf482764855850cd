// Ray Reconstruction's per-frame decisions: status texts, the history-reset flag, the pixel jitter,
// the frame time and the NGX evaluation with its fallback to the portable denoiser.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/ngx_bridge/ngx_bridge.h"

namespace zerel::render {

using RrClock = std::chrono::steady_clock;

inline constexpr const char* kRrActive = "Active: NVIDIA DLSS Ray Reconstruction (native resolution)";
inline constexpr const char* kRrReadyWhenEnabled =
    "NVIDIA Ray Reconstruction ready; activates when enabled in path trace mode";

// Halton (2, 3) at index (count mod 64) + 1, minus 0.5 on each axis; count = successful frames.
std::array<float, 2> rr_pixel_jitter(uint64_t successful_frames);

// Milliseconds since the previous evaluation, clamped to 1..100.
float rr_frame_time_ms(RrClock::time_point previous, RrClock::time_point now);

// Row-major view-to-clip: depth 0 at the near plane (0.05), 1 at `far_distance`.
std::array<float, 16> rr_view_to_clip(float fov_degrees, float aspect, float far_distance);
// Row-major right-handed look-at with +Y up, translation in the fourth column.
std::array<float, 16> rr_world_to_view(const std::array<float, 3>& eye, const std::array<float, 3>& target);

// The NGX side of one renderer's Ray Reconstruction, as the frame recording sees it.
struct RrFrameState {
    std::string status;
    bool history_reset = false;
    bool feature_created = false;
    uint64_t successful_frames = 0;
    RrClock::time_point last_evaluation = RrClock::now();
};

// Records feature creation (when needed) and the evaluation into `command_buffer`. Returns false
// after setting the failure status, so the caller denoises this same frame the portable way.
bool rr_evaluate(RrFrameState& state, NgxBridgeContext* context, void* command_buffer, bool images_present,
                 NgxBridgeEvalInputs inputs, RrClock::time_point now);

// One frame image as the evaluation receives it: native image, view, format and size.
NgxBridgeImage ngx_frame_image(gpu::Device& device, gpu::TextureView view);

// The explicit transition before the evaluation: images 0 to 6 (colour, depth, motion, diffuse and
// specular albedo, normal and roughness, hit distance) to shader reads, image 7 (output) to storage
// writes; no buffers.
gpu::cmd::TransitionResources ray_reconstruction_image_states(const std::array<gpu::Texture, 8>& images);

}  // namespace zerel::render
