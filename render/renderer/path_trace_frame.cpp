// Keys, convergence, temporal camera fields and bookkeeping of path-traced frames.
#include "render/renderer/path_trace_frame.h"

#include <algorithm>
#include <cmath>

#include "render/renderer/path_trace_schedule.h"

namespace zerel::render {

namespace {

// Hashes raw bytes, so 0.0 and -0.0 give different keys even though they compare equal.
void write_vec4(SipHasher13& hasher, const Vec4& v) { hasher.write(&v, sizeof(v)); }

uint8_t setting_byte(bool on) { return on ? 1 : 0; }

}  // namespace

// Makes the next frame start from nothing: no samples, no history, no previous camera. The stored
// temporal and reconstruction keys may stay, because the cleared history flag and the raised reset
// already have the effect of a mismatch.
void PathTraceFrameState::reset() {
    accumulated_samples = 0;
    accumulation_key.reset();
    previous_denoise = previous_temporal_denoise = kNoPathTracedFrame;
    temporal_history_valid = false;
    previous_camera.reset();
    sample_sequence = 0;
    reconstruction_reset = true;
}

SipHasher13 temporal_key_hasher(const TemporalKeyInputs& inputs) {
    SipHasher13 hasher;
    hasher.write_u64(inputs.instance_hash);
    hasher.write_u64(inputs.decal_hash);
    hasher.write(std::span<const std::byte>(inputs.atmosphere));
    if (inputs.particle_snapshot) {
        hasher.write_u64(inputs.particle_snapshot->first);
        hasher.write(&inputs.particle_snapshot->second, sizeof(double));
    }
    if (inputs.path_traced && inputs.light_list_key) hasher.write_u64(*inputs.light_list_key);
    write_vec4(hasher, inputs.sun);
    write_vec4(hasher, inputs.settings);
    hasher.write(&inputs.light_sampling, sizeof(UVec4));
    hasher.write_u8(setting_byte(inputs.path_traced));
    hasher.write_u8(setting_byte(inputs.hardware));
    return hasher;
}

// The hasher comes by value, so continuing it leaves the caller's copy free to be finished as the
// temporal key. The camera must be hashed before fill_temporal_fields, which writes the sample
// count and sequence into it; with those inside, the key would change after each traced frame and
// restart the accumulation.
uint64_t accumulation_key(SipHasher13 temporal, std::optional<uint64_t> indirect_light_block,
                          const CameraRecord& camera, uint64_t lod_hash) {
    if (indirect_light_block) temporal.write_u64(*indirect_light_block);
    temporal.write(&camera, sizeof(CameraRecord));
    temporal.write_u64(lod_hash);
    return temporal.finish();
}

// Only clears the history flag and raises the reset, never the opposite; finish_path_traced_frame
// can make the history valid again. Both keys are stored after the comparison, so one change
// counts once.
void check_temporal_validity(PathTraceFrameState& state, uint64_t temporal_key, uint64_t reconstruction_key,
                             const PathTraceSettings& settings, const OrbitCamera& camera) {
    const bool jump = camera_jump(camera, state.previous_camera);
    // "No path-traced frame yet" never matches a setting.
    const bool settings_changed = state.previous_denoise != setting_byte(settings.denoise) ||
                                  state.previous_temporal_denoise != setting_byte(settings.temporal_denoise);
    if (!state.temporal_key || *state.temporal_key != temporal_key || settings_changed || jump)
        state.temporal_history_valid = false;
    if (!state.reconstruction_key || *state.reconstruction_key != reconstruction_key || jump)
        state.reconstruction_reset = true;
    state.temporal_key = temporal_key;
    state.reconstruction_key = reconstruction_key;
}

void check_accumulation_key(PathTraceFrameState& state, uint64_t key) {
    if (!state.accumulation_key || *state.accumulation_key != key) state.accumulated_samples = 0;
    state.accumulation_key = key;
}

bool is_converged_frame(const PathTraceFrameState& state, const PathTraceSettings& settings,
                        const ConvergenceInputs& inputs) {
    // The denoise settings are not among the hashed key inputs, so they are compared here; without
    // this, switching one on a finished image would trace nothing new.
    const bool traced_with_these_settings =
        state.previous_denoise == setting_byte(settings.denoise) &&
        state.previous_temporal_denoise == setting_byte(settings.temporal_denoise);
    return !inputs.reconstruction_active && state.accumulated_samples > kConvergedSamples - 1 &&
           inputs.path_traced && traced_with_these_settings && !inputs.particles_alive &&
           !inputs.snapshot_waiting && !inputs.effect_lights_changed;
}

// Counts from 1 because index 0 would give the pixel corner (-0.5, -0.5). Frame 0 gives (0,
// -0.167), frame 1 (-0.25, 0.167) and frame 2 (0.25, -0.389); frame 64 repeats frame 0.
Vec2 reconstruction_jitter(uint32_t frame_index) {
    const uint32_t i = frame_index % 64 + 1;
    float base2 = 0.0f;
    // Mirrors the bits behind the binary point: bit k adds 2^-(k+1). Seven bits are needed because
    // i reaches 64.
    for (uint32_t k = 0; k <= 6; ++k)
        if (i & (1u << k)) base2 += std::ldexp(1.0f, -int(k + 1));
    float base3 = 0.0f, f = 1.0f / 3.0f;
    uint32_t n = i;
    while (true) {
        base3 += float(n % 3) * f;
        f /= 3.0f;
        n /= 3;
        if (n == 0) break;
    }
    return {base2 - 0.5f, base3 - 0.5f};
}

void fill_temporal_fields(CameraRecord& camera, const PathTraceFrameState& state,
                          const PathTraceSettings& settings, const TemporalFieldInputs& inputs) {
    camera.settings.z = float(inputs.samples);
    camera.settings.w = settings.denoise ? 1.0f : 0.0f;
    // The count so far, without this frame's samples, which go separately in settings.z; ray
    // reconstruction gets 0.
    camera.viewport.z = inputs.reconstruction_active ? 0 : state.accumulated_samples;
    if (state.previous_camera) {
        camera.previous_view_projection = state.previous_camera->view_projection_near_far(
            inputs.aspect, OrbitCamera::kNear, inputs.far_plane);
        const Vec3 eye = state.previous_camera->eye();
        camera.previous_position = {eye.x, eye.y, eye.z, 0.0f};
    } else {
        camera.previous_view_projection.columns = {};  // zero, not the identity
        camera.previous_position = {};
    }
    // History is read only with both denoise settings on, valid history and no ray reconstruction,
    // so the history flag and the reconstruction reset below are never both set.
    const bool reuse = settings.denoise && !inputs.reconstruction_active && state.temporal_history_valid;
    camera.temporal = {state.sample_sequence, reuse && settings.temporal_denoise ? 1u : 0u,
                       inputs.hardware ? 1u : 0u,
                       inputs.reconstruction_active && state.reconstruction_reset ? 1u : 0u};
    const Vec2 jitter =
        inputs.reconstruction_active ? reconstruction_jitter(state.reconstruction_frame_index) : Vec2{};
    camera.reconstruction.x = jitter.x;
    camera.reconstruction.y = jitter.y;
    camera.reconstruction.z = inputs.reconstruction_active ? 1.0f : 0.0f;
}

void finish_path_traced_frame(PathTraceFrameState& state, const PathTraceSettings& settings,
                              const OrbitCamera& camera, uint32_t samples, bool reconstruction_active) {
    // A setting of 0 counts as one sample. With reconstruction the count is replaced by n each
    // frame; otherwise it grows, 8 plus 4 samples giving 12.
    const uint32_t n = std::clamp<uint32_t>(settings.samples_per_frame, 1, kMaxSamplesPerFrame);
    state.accumulated_samples = reconstruction_active ? n : state.accumulated_samples + samples;
    state.previous_denoise = setting_byte(settings.denoise);
    state.previous_temporal_denoise = setting_byte(settings.temporal_denoise);
    // Swaps between the two history targets, so what this frame wrote is the next one's history.
    state.history_index ^= 1;
    state.temporal_history_valid = settings.denoise && settings.temporal_denoise;
    state.previous_camera = camera;
    state.sample_sequence += samples;
}

}  // namespace zerel::render
