// Taking, ordering and presenting effect snapshots.
#include "core/effects/effect_snapshot.h"

#include "core/effects/effect_runtime.h"

namespace zerel {

// Copies the runtime's live instances into two flat record lists, then stamps the result with the
// counters that order snapshots. The lists are filled as mutable vectors and become pointers to
// const on assignment, so copies of one snapshot share them unchanged. Lights and emitters are
// gathered in separate passes, each in instance order. Ordering uses only the snapshot's own plain
// fields, while marking a snapshot as presented goes through a shared atomic counter.
EffectSnapshot EffectRuntime::snapshot() const {
    auto lights = std::make_shared<std::vector<EffectLightRecord>>();
    auto emitters = std::make_shared<std::vector<EffectEmitterRecord>>();
    for (const EffectInstance& instance : instances_) {
        if (const std::optional<PointLight>& light = instance.effect_template->light) {
            const Vec3 offset{light->offset[0], light->offset[1], light->offset[2]};
            lights->push_back({instance.finishing_since, instance.generation, instance.start_time, *light,
                               transform_point(instance.world, offset)});
        }
    }
    for (const EffectInstance& instance : instances_)
        for (const EmitterSlot& slot : instance.emitters)
            emitters->push_back({instance.finishing_since, instance.world, slot.emitter, slot.slot,
                                 instance.generation, slot.start, slot.end, instance.start_time,
                                 instance.seed});

    EffectSnapshot snapshot;
    snapshot.emitters = std::move(emitters);
    snapshot.lights = std::move(lights);
    snapshot.presented_sequence = presented_sequence_;
    snapshot.runtime_generation = runtime_generation_;
    snapshot.sequence = sequence_;
    snapshot.time = time_;
    snapshot.dropped_spawns = dropped_spawns_;
    snapshot.unseen_expired = unseen_expired_;
    return snapshot;
}

bool EffectSnapshot::supersedes(const EffectSnapshot& older) const {
    // Generation outranks time: generation 2 at time 0 replaces generation 1 at time 50.
    if (runtime_generation != older.runtime_generation) return runtime_generation > older.runtime_generation;
    if (time != older.time) return time > older.time;
    return sequence > older.sequence;
}

void EffectSnapshot::mark_presented() const {
    uint64_t seen = presented_sequence->load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop stops once the stored value is high enough:
    // with 7 stored, marking 5 writes nothing.
    while (seen < sequence && !presented_sequence->compare_exchange_weak(
                                  seen, sequence, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

}  // namespace zerel
