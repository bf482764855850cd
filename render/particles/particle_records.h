// The CPU side of the GPU particles: the budget check and its refusal text, the per-frame emitter
// records with their ray-record reservation, the view block and the sizes the kernels run over.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/effects/effect_runtime.h"
#include "core/effects/effect_snapshot.h"
#include "core/math/matrix.h"
#include "core/math/orbit_camera.h"

namespace zerel::render {

inline constexpr uint32_t kParticleCapacity = 65'536;
inline constexpr uint32_t kEmitterCapacity = 256;
inline constexpr uint32_t kRayParticleRecords = 256;
inline constexpr uint64_t kParticleBytes = 48;
inline constexpr uint64_t kEmitterStateBytes = 32;
inline constexpr uint64_t kEmitterRecordBytes = 384;
inline constexpr uint64_t kParticleViewBytes = 256;
inline constexpr uint64_t kRayListBytes = 37'392;
inline constexpr uint64_t kRayListHeaderOffset = 0;

// The renderer's own budget; snapshots must fit it.
inline constexpr EffectBudget kRendererParticleBudget{kParticleCapacity, kEmitterCapacity};

// Emitter flag word (`identity.w`).
enum EmitterFlag : uint32_t {
    kEmitterLocal = 1,
    kEmitterViewmodel = 2,
    kEmitterAlpha = 4,
    kEmitterRayRecords = 8,
    kEmitterIntegrated = 16,
    kEmitterSecondary = 32,
    kEmitterVolume = 64,
};

// "EffectBudget { particles: <n>, emitters: <m> }".
std::string effect_budget_text(const EffectBudget& budget);
// The message written once per refused runtime generation.
std::string particle_budget_refusal(const EffectBudget& budget);

// Every entry's record index lies below the emitter budget and its range ends within the particles.
bool check_particle_budget(const EffectSnapshot& snapshot,
                           const EffectBudget& budget = kRendererParticleBudget);

// One 384-byte `Emitter` record as 96 words (floats and u32 share the storage).
struct EmitterRecord {
    std::array<uint32_t, 96> words{};
    void set_float(size_t word, float value);
    void set_vec4(size_t row, std::array<float, 4> values);
    void set_uvec4(size_t row, std::array<uint32_t, 4> values);
    float get_float(size_t word) const;
};
static_assert(sizeof(EmitterRecord) == kEmitterRecordBytes);

uint32_t emitter_flags(const ParticleEmitter& emitter);

// The records of one frame: all 256, zero where no entry writes.
struct EmitterRecords {
    std::vector<EmitterRecord> records = std::vector<EmitterRecord>(kEmitterCapacity);
    uint32_t highest_end = 0;      // the highest slot range end in use
    uint32_t reserved_rays = 0;    // ray records given out, at most 256
    uint32_t emitters = 0;         // records written
    uint32_t allocated_slots = 0;  // the sum of their slot counts
    bool any_alpha = false;
};

// Records of the snapshot's entries at their record indices (entries outside the budget are
// skipped); the ray records go to the most important emitters first, then the nearest to `eye`.
// `sprite_layers` maps sprite paths to their layer in the sprite array.
EmitterRecords build_emitter_records(const EffectSnapshot& snapshot,
                                     const std::map<std::string, uint32_t>& sprite_layers, Vec3 eye);

// The next power of two at or above the highest slot range end, at least 2.
uint32_t particle_sort_size(uint32_t highest_end);
// The number of bitonic stages for a network over `size` keys: log₂N·(log₂N + 1)/2.
uint32_t particle_sort_stage_count(uint32_t size);
// The particle memory reported by the counters.
uint64_t particle_memory_bytes(uint32_t emitters, uint32_t particles);

// The camera and clock block read by the kernels and the draw (`View`, 256 bytes).
struct ParticleViewInputs {
    Mat4 projection;
    Mat4 viewmodel_projection;
    float viewmodel_near = 0.05f, viewmodel_far = 100.0f;
    Vec3 right{1, 0, 0}, up{0, 1, 0}, position;
    float clock = 0.0f;
    bool path_traced = false;
    float width = 1.0f, height = 1.0f, near = 0.05f, far = 1000.0f;
    Vec3 sun_direction{0, 1, 0};
    float sun_intensity = 0.0f;
    Vec3 sun_color{1, 1, 1};
};
std::array<float, 64> pack_particle_view(const ParticleViewInputs& inputs);
// The world camera's part of the view block for a target of `width` × `height` pixels.
ParticleViewInputs particle_view_for(const OrbitCamera& camera, uint32_t width, uint32_t height);

}  // namespace zerel::render
