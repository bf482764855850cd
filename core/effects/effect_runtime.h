// The effect runtime: a table of validated effect templates, the live effect
// instances with their emitter slots and particle ranges, and the effect
// clock. It never simulates particles; snapshots tell the renderer where
// each emitter lives. One owner thread, no locks.
//
// Contents: budget and records · the runtime · templates · spawning ·
// advancing and clearing · command buffers · snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/effects/effect_asset.h"
#include "core/effects/effect_command.h"
#include "core/effects/effect_snapshot.h"
#include "core/math/matrix.h"
#include "core/result.h"

namespace zerel {

struct Object;
struct Scene;

// Emitter slots and particle storage; the renderer is built with the same.
struct EffectBudget {
    uint32_t particles = 65536;
    size_t emitters = 256;
};

inline constexpr size_t kMaxEffectTemplates = 256;

// Keys are unique per source, not across sources.
enum class EffectSource : uint8_t { Gameplay = 0, Placed = 1 };

// One emitter of one instance: its slot, its particle range [start, end)
// and the copy of its parameters made at spawn.
struct EmitterSlot {
    size_t slot = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    std::shared_ptr<const ParticleEmitter> emitter;
};

struct EffectInstance {
    std::optional<double> finishing_since;  // set when it stops emitting
    uint64_t runtime_generation = 0;
    uint64_t generation = 0;
    Mat4 world;
    std::vector<EmitterSlot> emitters;  // template order
    std::shared_ptr<const EffectAsset> effect_template;
    uint64_t stamp = 0;  // the runtime's sequence at spawn
    double start_time = 0.0;
    uint32_t key = 0;
    uint32_t attached_to = 0;  // entity id; 0 = not attached
    Vec3 position;             // relative to the attachment, or the world
    Vec3 rotation;             // Euler degrees
    Vec3 scale{1.0f, 1.0f, 1.0f};
    uint32_t seed = 0;
    EffectSource source = EffectSource::Gameplay;
};

class EffectRuntime {
public:
    EffectRuntime() : EffectRuntime(EffectBudget{}) {}
    explicit EffectRuntime(EffectBudget budget);

    // Refuses id 0, a registered id, a full table (256) and an invalid asset.
    Status register_template(uint32_t id, std::shared_ptr<const EffectAsset> effect);

    // Spawns the enabled placed effects of the visible entities that are not
    // yet running; the number created. Spawns before a failure stay.
    Result<size_t> spawn_placed_effects(const Scene& scene);

    // Moves the clock to `time` (finite, at most 1e9, never backwards),
    // follows attachments and removes instances whose particles and light
    // have run out. Fails without change.
    Status advance(double time, const Scene& scene);

    // Every record applies or none does: on error the runtime is unchanged.
    Status apply_commands(std::span<const EffectCommand> commands, const Scene& scene);

    // Removes every instance, resets time and sequence, starts a new runtime
    // generation with a new presented-sequence counter; templates stay.
    void clear();

    EffectSnapshot snapshot() const;

    const EffectBudget& budget() const { return budget_; }
    const std::vector<EffectInstance>& instances() const { return instances_; }
    const std::map<uint32_t, std::shared_ptr<const EffectAsset>>& templates() const { return templates_; }
    const PresentedSequence& presented_sequence() const { return presented_sequence_; }
    uint64_t runtime_generation() const { return runtime_generation_; }
    uint64_t sequence() const { return sequence_; }
    double time() const { return time_; }
    uint64_t dropped_spawns() const { return dropped_spawns_; }
    uint64_t unseen_expired() const { return unseen_expired_; }

private:
    // Creates one instance; false when slots or storage ran out (counted in
    // dropped_spawns, no error).
    Result<bool> spawn(const EffectCommand& command, std::span<const Object> objects, EffectSource source);
    Status apply_command(const EffectCommand& command, std::span<const Object> objects);
    Status next_sequence();

    std::vector<EffectInstance> instances_;
    PresentedSequence presented_sequence_;
    EffectBudget budget_;
    std::map<uint32_t, std::shared_ptr<const EffectAsset>> templates_;
    uint64_t runtime_generation_ = 0;
    uint64_t sequence_ = 0;
    uint64_t next_instance_generation_ = 0;
    double time_ = 0.0;
    uint64_t dropped_spawns_ = 0;
    uint64_t unseen_expired_ = 0;

    friend struct EffectRuntimeTestAccess;
};

}  // namespace zerel
