// Ray Reconstruction's per-frame decisions around the bridge.
#include "render/ngx_bridge/ray_reconstruction_frame.h"

#include <algorithm>
#include <cmath>

#include "render/ngx_bridge/ngx_runtime.h"

namespace zerel::render {

namespace {

// Turns per-frame state into the inputs of one Ray Reconstruction evaluation and records what came
// of it. rr_evaluate derives jitter, frame time and the reset flag from RrFrameState, then record
// creates the feature if needed and evaluates into the same command buffer. Success advances the
// frame count and the clock; failure stores the error text and requests a history reset. The
// matrix and image helpers work from their arguments and leave RrFrameState alone.
float halton(uint32_t index, uint32_t base) {
    float result = 0.0f, fraction = 1.0f;
    // Mirrors the digits of index around the radix point, lowest digit first: index 6 in base 2
    // has digits 0, 1, 1 and gives 0.25 + 0.125 = 0.375.
    while (index > 0) {
        fraction /= static_cast<float>(base);
        result += fraction * static_cast<float>(index % base);
        index /= base;
    }
    return result;
}

Status record(RrFrameState& state, NgxBridgeContext* context, void* command_buffer, bool images_present,
              const NgxBridgeEvalInputs& inputs) {
    if (!images_present) return Error("NVIDIA RR images were not created for this size");
    if (!command_buffer) return Error("Vulkan command encoder unavailable");
    if (!state.feature_created) {
        const NgxResult code =
            ngx_bridge_create_feature(context, command_buffer, static_cast<int32_t>(inputs.color.width),
                                      static_cast<int32_t>(inputs.color.height));
        if (ngx_bridge_failed(code)) return ngx_failure("feature creation", code);
        // Set only after creation succeeds, so a failed creation is tried again on the next call.
        state.feature_created = true;
    }
    const NgxResult code = ngx_bridge_evaluate(context, command_buffer, &inputs);
    if (ngx_bridge_failed(code)) return ngx_failure("Ray Reconstruction evaluation", code);
    return {};
}

}  // namespace

std::array<float, 2> rr_pixel_jitter(uint64_t successful_frames) {
    // The + 1 skips index 0, where both sequences are 0. Count 0 uses index 1 and gives (0, -1/6);
    // count 64 starts the cycle again.
    const auto index = static_cast<uint32_t>(successful_frames % 64) + 1;
    return {halton(index, 2) - 0.5f, halton(index, 3) - 0.5f};
}

float rr_frame_time_ms(RrClock::time_point previous, RrClock::time_point now) {
    const double ms = std::chrono::duration<double, std::milli>(now - previous).count();
    return static_cast<float>(std::clamp(ms, 1.0, 100.0));
}

std::array<float, 16> rr_view_to_clip(float fov_degrees, float aspect, float f) {
    const float n = 0.05f;
    // Dividing by 360 rather than 180 halves the angle while converting to radians; 90 degrees
    // gives c = 1.
    const float c = 1.0f / std::tan(fov_degrees * 3.14159265358979f / 360.0f);
    return {c / aspect, 0, 0, 0, 0, c, 0, 0, 0, 0, -f / (f - n), -n * f / (f - n), 0, 0, -1, 0};
}

std::array<float, 16> rr_world_to_view(const std::array<float, 3>& eye, const std::array<float, 3>& target) {
    auto sub = [](auto a, auto b) { return std::array<float, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto cross = [](auto a, auto b) {
        return std::array<float, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                    a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](auto a, auto b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto normal = [&](std::array<float, 3> a) {
        const float length = std::sqrt(dot(a, a));
        // A zero vector comes back unchanged, so an eye equal to its target causes no division by
        // zero.
        return length > 0 ? std::array<float, 3>{a[0] / length, a[1] / length, a[2] / length} : a;
    };
    const auto f = normal(sub(target, eye));
    const auto s = normal(cross(f, std::array<float, 3>{0, 1, 0}));
    const auto u = cross(s, f);
    // The third row is the negated forward axis, so points ahead have negative z, which the -1 in
    // the last row of rr_view_to_clip turns into a positive w.
    return {s[0],  s[1],  s[2],  -dot(s, eye), u[0], u[1], u[2], -dot(u, eye),
            -f[0], -f[1], -f[2], dot(f, eye),  0,    0,    0,    1};
}

bool rr_evaluate(RrFrameState& state, NgxBridgeContext* context, void* command_buffer, bool images_present,
                 NgxBridgeEvalInputs inputs, RrClock::time_point now) {
    const auto jitter = rr_pixel_jitter(state.successful_frames);
    inputs.jitter_x = -jitter[0];
    inputs.jitter_y = -jitter[1];
    inputs.frame_time_ms = rr_frame_time_ms(state.last_evaluation, now);
    // Must be read before record runs, because record sets feature_created and the first
    // evaluation of a new feature would then lose its reset.
    inputs.reset = state.history_reset || !state.feature_created ? 1 : 0;
    if (Status recorded = record(state, context, command_buffer, images_present, inputs); !recorded) {
        state.status = "NVIDIA Ray Reconstruction failed: " + recorded.error().one_line();
        // The frame count and last_evaluation stay as they were, so the next attempt repeats this
        // jitter and measures time from the last success.
        state.history_reset = true;
        return false;
    }
    state.last_evaluation = now;
    state.history_reset = false;
    ++state.successful_frames;
    state.status = kRrActive;
    return true;
}

NgxBridgeImage ngx_frame_image(gpu::Device& device, gpu::TextureView view) {
    const gpu::NativeImage n = device.native_image(view);
    return {n.image, n.view, n.format, n.width, n.height, 0};
}

gpu::cmd::TransitionResources ray_reconstruction_image_states(const std::array<gpu::Texture, 8>& images) {
    gpu::cmd::TransitionResources states;
    for (size_t i = 0; i < images.size(); ++i)
        states.textures.push_back(
            {images[i], i == 7 ? gpu::TextureUsage::StorageBinding : gpu::TextureUsage::TextureBinding});
    return states;
}

}  // namespace zerel::render
