// The immutable description of every live emitter and effect light that the
// effect runtime hands the renderer each step: slots, particle ranges, world
// matrices, start times and seeds, with the counters that order snapshots.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/effects/effect_asset.h"
#include "core/math/matrix.h"

namespace zerel {

struct EffectEmitterRecord {
    std::optional<double> finishing_since;  // none while the instance emits
    Mat4 world;
    std::shared_ptr<const ParticleEmitter> emitter;  // the copy made at spawn
    size_t slot = 0;
    uint64_t generation = 0;
    uint32_t start = 0;  // particle storage [start, end)
    uint32_t end = 0;
    double start_time = 0.0;
    uint32_t seed = 0;
};

struct EffectLightRecord {
    std::optional<double> finishing_since;
    uint64_t generation = 0;
    double start_time = 0.0;
    PointLight light;  // the template's light: colour, intensity, radius, times, importance, offset
    Vec3 position;     // the instance's world matrix applied to the offset
};

// Raised by the renderer, with an atomic maximum, to the sequence of each
// snapshot it submits a frame from; read by the runtime.
using PresentedSequence = std::shared_ptr<std::atomic<uint64_t>>;

struct EffectSnapshot {
    std::shared_ptr<const std::vector<EffectEmitterRecord>> emitters;
    std::shared_ptr<const std::vector<EffectLightRecord>> lights;
    PresentedSequence presented_sequence;
    uint64_t runtime_generation = 0;
    uint64_t sequence = 0;
    double time = 0.0;
    uint64_t dropped_spawns = 0;
    uint64_t unseen_expired = 0;

    // True when this snapshot should replace `older`: a newer runtime
    // generation, else a later time, else at equal time a higher sequence.
    bool supersedes(const EffectSnapshot& older) const;
    // What the renderer does when it submits a frame drawn from this snapshot.
    void mark_presented() const;
};

}  // namespace zerel
