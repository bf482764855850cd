// The path-traced frame's state between frames and the CPU steps of recording that keep it: the
// keys that restart the accumulation or invalidate the temporal history, convergence, the temporal
// fields of the camera uniform, and the bookkeeping after a path-traced image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/math/orbit_camera.h"
#include "render/scene/gpu_records.h"
#include "render/scene/sip_hash.h"

namespace zerel::render {

inline constexpr uint8_t kNoPathTracedFrame = 2;

struct PathTraceFrameState {
    uint32_t accumulated_samples = 0;
    uint32_t sample_sequence = 0;
    uint32_t reconstruction_frame_index = 0;
    bool temporal_history_valid = false;
    bool reconstruction_reset = true;
    uint8_t previous_denoise = kNoPathTracedFrame;
    uint8_t previous_temporal_denoise = kNoPathTracedFrame;
    std::optional<OrbitCamera> previous_camera;
    uint32_t history_index = 0;
    std::optional<uint64_t> accumulation_key;
    std::optional<uint64_t> temporal_key;
    std::optional<uint64_t> reconstruction_key;

    // The reset list of a resize, a mode change or an `nvidia_denoise` change.
    void reset();
};

struct PathTraceSettings {
    bool denoise = true;
    bool temporal_denoise = true;
    uint32_t samples_per_frame = 1;
};

// The inputs of the temporal key, in the order they are hashed.
struct TemporalKeyInputs {
    uint64_t instance_hash = 0;  // already combined with the level-of-detail state hash
    uint64_t decal_hash = 0;
    std::array<std::byte, 144> atmosphere{};
    // Only with a particle snapshot whose emitters include a path-traced one.
    std::optional<std::pair<uint64_t, double>> particle_snapshot;  // runtime generation, time
    std::optional<uint64_t> light_list_key;                        // path-trace mode only
    Vec4 sun, settings;                                            // settings = exposure, grid, 0, 0
    UVec4 light_sampling;
    bool path_traced = false;
    bool hardware = false;
};

// The temporal-key hasher before it is finished (the accumulation key continues it).
SipHasher13 temporal_key_hasher(const TemporalKeyInputs& inputs);

// The temporal key continued with the indirect effect-light block hash, the camera uniform as
// filled before the temporal fields, and the level-of-detail state hash.
uint64_t accumulation_key(SipHasher13 temporal, std::optional<uint64_t> indirect_light_block,
                          const CameraRecord& camera, uint64_t lod_hash);

// Step 14: a camera jump, a changed temporal key or changed denoise settings invalidate the
// history; a changed reconstruction key or a jump sets the reconstruction reset.
void check_temporal_validity(PathTraceFrameState& state, uint64_t temporal_key, uint64_t reconstruction_key,
                             const PathTraceSettings& settings, const OrbitCamera& camera);

// Step 17: a new accumulation key restarts the accumulation.
void check_accumulation_key(PathTraceFrameState& state, uint64_t key);

struct ConvergenceInputs {
    bool path_traced = false;
    bool reconstruction_active = false;
    bool particles_alive = false;
    bool snapshot_waiting = false;
    bool effect_lights_changed = false;
};

// Step 20: nothing to trace, the accumulated image is final.
bool is_converged_frame(const PathTraceFrameState& state, const PathTraceSettings& settings,
                        const ConvergenceInputs& inputs);

// The sub-pixel jitter of ray reconstruction: radical inverses of (frame index mod 64) + 1.
Vec2 reconstruction_jitter(uint32_t frame_index);

struct TemporalFieldInputs {
    uint32_t samples = 0;  // this frame
    float aspect = 1.0f;
    float far_plane = 1000.0f;
    bool reconstruction_active = false;
    bool hardware = false;
};

// Step 22: the temporal fields of the camera uniform.
void fill_temporal_fields(CameraRecord& camera, const PathTraceFrameState& state,
                          const PathTraceSettings& settings, const TemporalFieldInputs& inputs);

// Step 33: after a path-traced image.
void finish_path_traced_frame(PathTraceFrameState& state, const PathTraceSettings& settings,
                              const OrbitCamera& camera, uint32_t samples, bool reconstruction_active);

}  // namespace zerel::render
