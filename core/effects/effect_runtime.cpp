// Templates, spawning, advancing and clearing of the effect runtime.
#include "core/effects/effect_runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/effects/effect_attachment.h"
#include "core/effects/effect_validation.h"
#include "core/scene/scene.h"

namespace zerel {

namespace {

// The ceiling for the counters: next_sequence() and spawn() report an error on reaching it, while
// the statistics counters stay there.
constexpr uint64_t kMaxCounter = std::numeric_limits<uint64_t>::max();
// Particles and lights get this long after their nominal end before the
// instance is dropped, so the renderer can finish fading them.
constexpr double kExpiryGrace = 0.25;

// Unique across every runtime of the process; starts at 1.
std::atomic<uint64_t> g_next_runtime_generation{1};

// fetch_add returns the value before the addition and is atomic, so two runtimes created on
// different threads cannot get the same number.
uint64_t take_runtime_generation() { return g_next_runtime_generation.fetch_add(1); }

void saturating_increment(uint64_t& counter) {
    if (counter < kMaxCounter) ++counter;
}

// When ids repeat, the first object wins, which matches the try_emplace table in advance(). A
// missing id gives nullptr.
const Object* first_object(std::span<const Object> objects, uint32_t id) {
    for (const Object& object : objects)
        if (object.id == id) return &object;
    return nullptr;
}

// When the instance's last particle or light may still be seen.
bool still_showing(const EffectInstance& instance, double time) {
    // With no stop requested this is infinite, so the min below leaves the emitter's own end in
    // charge.
    const double stop = instance.finishing_since.value_or(INFINITY);
    for (const EmitterSlot& slot : instance.emitters) {
        const ParticleEmitter& emitter = *slot.emitter;
        const double emission_end =
            emitter.duration ? instance.start_time + static_cast<double>(*emitter.duration) : INFINITY;
        // The larger of the two is taken whichever comes first, since a particle born at the last
        // moment may live that long.
        const double longest_life = std::max(emitter.lifetime[0], emitter.lifetime[1]);
        // Started at 10 with duration 2 and longest life 1.5, an emitter shows through 13.75. A
        // stop at 11 brings that down to 12.75. With neither a duration nor a stop the sum is
        // infinite and the instance stays.
        if (time <= std::min(stop, emission_end) + longest_life + kExpiryGrace) return true;
    }
    // A stop does not shorten the light.
    const std::optional<PointLight>& light = instance.effect_template->light;
    // Reached only when no emitter is still showing. Without a light the instance is then
    // finished.
    return light && time <= instance.start_time + static_cast<double>(light->lifetime) + kExpiryGrace;
}

// Half-open: end is the first entry after the range, so neighbours may share a boundary value.
struct Range {
    uint64_t start;
    uint64_t end;
};

// First fit of n entries among `taken` (sorted by start); none when it would
// pass `limit`.
std::optional<uint64_t> first_fit(const std::vector<Range>& taken, uint64_t n, uint64_t limit) {
    // p is the lowest entry not yet ruled out. With [0,100) and [150,200) taken, 50 entries fit at
    // 100, while 60 do not fit that gap and go to 200.
    uint64_t p = 0;
    for (const Range& range : taken) {
        // The test keeps the unsigned subtraction from wrapping when a range begins at or before
        // p.
        const uint64_t gap = range.start > p ? range.start - p : 0;
        if (gap >= n) break;
        p = std::max(p, range.end);
    }
    if (p + n > limit) return std::nullopt;
    return p;
}

// The lowest index below `limit` missing from `used` (sorted, unique).
std::optional<size_t> lowest_free(const std::vector<size_t>& used, size_t limit) {
    // The candidate climbs along with the sorted indices and stops at the first gap: {0, 1, 3}
    // gives 2, and an empty list gives 0.
    size_t candidate = 0;
    for (size_t index : used) {
        if (index != candidate) break;
        ++candidate;
    }
    if (candidate >= limit) return std::nullopt;
    return candidate;
}

}  // namespace

// The presented counter is held by shared pointer, so copies of the runtime, such as the working
// copy in apply_commands(), keep using the same one. They also keep the same generation.
EffectRuntime::EffectRuntime(EffectBudget budget)
    : presented_sequence_(std::make_shared<std::atomic<uint64_t>>(0)),
      budget_(budget),
      runtime_generation_(take_runtime_generation()) {}

Status EffectRuntime::register_template(uint32_t id, std::shared_ptr<const EffectAsset> effect) {
    if (id == 0 || templates_.contains(id)) return make_error("Duplicate/invalid effect template {}", id);
    if (templates_.size() >= kMaxEffectTemplates)
        return make_error("Effect template budget exceeded ({})", kMaxEffectTemplates);
    // The asset is dereferenced without a null test, so callers must pass a real one. It enters
    // the table only after passing.
    ZEREL_TRY(validate_effect_asset(*effect));
    templates_.emplace(id, std::move(effect));
    return {};
}

Status EffectRuntime::next_sequence() {
    // Wrapping to 0 would make new stamps look older than those already presented, so running out
    // is an error.
    if (sequence_ == kMaxCounter) return Error("Effect sequence exhausted");
    ++sequence_;
    return {};
}

Result<bool> EffectRuntime::spawn(const EffectCommand& command, std::span<const Object> objects,
                                  EffectSource source) {
    // An instance that is stopped but still fading counts as existing, so its key is free only
    // after advance() or a removal takes it out of the list.
    for (const EffectInstance& instance : instances_)
        if (instance.source == source && instance.key == command.key)
            return make_error("Effect instance {} already exists", command.key);
    const auto found = templates_.find(command.template_id);
    if (found == templates_.end()) return make_error("Unknown effect template {}", command.template_id);
    const std::shared_ptr<const EffectAsset>& effect = found->second;
    Mat4 attachment;
    if (command.entity != 0) {
        const Object* entity = first_object(objects, command.entity);
        if (!entity) return Error("Effect attachment entity missing");
        attachment = attachment_matrix(*entity, effect->attachment_scale);
    }

    // Occupancy is rebuilt from the live instances on each spawn. There is no separate free list
    // to maintain: dropping an instance from instances_ is what releases its slots and ranges.
    std::vector<Range> ranges;
    std::vector<size_t> used_slots;
    for (const EffectInstance& instance : instances_)
        for (const EmitterSlot& slot : instance.emitters) {
            ranges.push_back({slot.start, slot.end});
            used_slots.push_back(slot.slot);
        }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    std::sort(used_slots.begin(), used_slots.end());

    std::vector<EmitterSlot> slots;
    // Emitters are placed one by one in local lists, and nothing reaches the runtime until all
    // have a place. An effect therefore never spawns with only some of its emitters.
    for (const ParticleEmitter& emitter : effect->emitters) {
        const std::optional<size_t> slot = lowest_free(used_slots, budget_.emitters);
        const std::optional<uint64_t> start = first_fit(ranges, emitter.capacity, budget_.particles);
        if (!slot || !start) {
            saturating_increment(dropped_spawns_);
            // Apart from the drop counter nothing has changed here, though the caller has already
            // used up a sequence number.
            return false;
        }
        const Range range{*start, *start + emitter.capacity};
        // Inserting in sorted position keeps the lists valid for first_fit and lowest_free, and
        // lets the effect's next emitter see this one as taken.
        ranges.insert(std::upper_bound(ranges.begin(), ranges.end(), range,
                                       [](const Range& a, const Range& b) { return a.start < b.start; }),
                      range);
        used_slots.insert(std::upper_bound(used_slots.begin(), used_slots.end(), *slot), *slot);
        // The casts lose nothing, because first_fit keeps the end within budget_.particles, itself
        // a 32-bit value.
        slots.push_back({*slot, static_cast<uint32_t>(range.start), static_cast<uint32_t>(range.end),
                         std::make_shared<const ParticleEmitter>(emitter)});
    }

    // Taken only once the effect fits, so dropped spawns use no generation. clear() does not reset
    // this counter, so numbers do not repeat within one runtime.
    if (next_instance_generation_ == kMaxCounter) return Error("Effect generation exhausted");
    ++next_instance_generation_;

    EffectInstance instance;
    instance.runtime_generation = runtime_generation_;
    instance.generation = next_instance_generation_;
    instance.emitters = std::move(slots);
    instance.effect_template = effect;
    // Callers advance the sequence just before spawning, so this is the number of the command or
    // placement that made the instance. advance() later compares it with the presented sequence.
    instance.stamp = sequence_;
    instance.start_time = time_;
    instance.key = command.key;
    instance.attached_to = command.entity;
    instance.position = {command.position[0], command.position[1], command.position[2]};
    instance.rotation = {command.rotation[0], command.rotation[1], command.rotation[2]};
    instance.scale = {command.scale[0], command.scale[1], command.scale[2]};
    instance.seed = command.seed;
    instance.source = source;
    // This comes after position, rotation and scale are set, because instance_local_matrix reads
    // them from the instance.
    instance.world = attachment * instance_local_matrix(instance);
    instances_.push_back(std::move(instance));
    return true;
}

Result<size_t> EffectRuntime::spawn_placed_effects(const Scene& scene) {
    size_t created = 0;
    for (const Object& object : scene.objects) {
        if (!object.visible || !object.effect || !object.effect->enabled) continue;
        // The search includes instances added earlier in this loop, so a second object with the
        // same id is skipped instead of failing as a duplicate key. A placed instance that is
        // still fading counts as running too.
        const bool running = std::any_of(instances_.begin(), instances_.end(), [&](const EffectInstance& i) {
            return i.source == EffectSource::Placed && i.key == object.id;
        });
        if (running) continue;
        const ObjectEffect& placement = *object.effect;
        EffectCommand command;
        command.kind = static_cast<uint32_t>(EffectCommandKind::Spawn);
        command.template_id = placement.template_id;
        command.key = object.id;
        // Setting the lowest bit keeps a derived seed from being 0. The product wraps at 32 bits:
        // id 2 gives 0x3C6EF372, which becomes 0x3C6EF373. The same object gets the same seed each
        // time.
        command.seed = placement.seed != 0 ? placement.seed : (object.id * 0x9E3779B9u) | 1u;
        command.entity = object.id;
        command.position = {placement.position.x, placement.position.y, placement.position.z};
        command.rotation = {placement.rotation.x, placement.rotation.y, placement.rotation.z};
        command.scale = {placement.scale.x, placement.scale.y, placement.scale.z};
        // spawn() does not check the record itself, so placements are held here to the same rules
        // as gameplay commands.
        if (!command.is_valid()) return make_error("Invalid placed effect on {}", object.name);
        ZEREL_TRY(next_sequence());
        Result<bool> spawned = spawn(command, scene.objects, EffectSource::Placed);
        if (!spawned) {
            --sequence_;  // the failed spawn leaves no trace
            return std::move(spawned).error().context(fmt::format("Placed effect on {}", object.name));
        }
        // A placement dropped for lack of room is not counted and is still not running, so a later
        // call tries it again.
        if (*spawned) ++created;
    }
    return created;
}

Status EffectRuntime::advance(double time, const Scene& scene) {
    // NaN needs the isfinite test because both comparisons are false for it. The current time is
    // accepted again.
    if (!std::isfinite(time) || time > 1e9 || time < time_)
        return Error("Effect time must be finite, monotonic simulation seconds");
    // Anything that can fail comes before the first change to the clock or the instances.
    ZEREL_TRY(next_sequence());
    time_ = time;
    // Read once, so that all instances expiring in this call are judged against the same value.
    const uint64_t presented = presented_sequence_->load(std::memory_order_acquire);

    // First object per id, built only when some instance follows an entity.
    std::unordered_map<uint32_t, const Object*> entities;
    if (std::any_of(instances_.begin(), instances_.end(),
                    [](const EffectInstance& i) { return i.attached_to; }))
        for (const Object& object : scene.objects) entities.try_emplace(object.id, &object);

    std::vector<EffectInstance> kept;
    kept.reserve(instances_.size());
    for (EffectInstance& instance : instances_) {
        if (instance.attached_to != 0) {
            const auto entity = entities.find(instance.attached_to);
            if (entity != entities.end()) {
                // Recomputed from the entity's current transform on each call, which is how an
                // instance follows its entity.
                instance.world =
                    attachment_matrix(*entity->second, instance.effect_template->attachment_scale) *
                    instance_local_matrix(instance);
            } else if (instance.effect_template->attachment_loss == AttachmentLoss::Kill) {
                continue;  // removed at once, never counted as unseen
            } else {
                // The world matrix keeps its last value, so the effect fades where the entity was
                // last seen. With the id cleared, it does not attach again if the entity returns.
                // An earlier stop time is kept.
                instance.attached_to = 0;
                if (!instance.finishing_since) instance.finishing_since = time;
            }
        }
        if (still_showing(instance, time)) {
            kept.push_back(std::move(instance));
        } else if (instance.stamp > presented) {
            saturating_increment(unseen_expired_);
        }
    }
    // Survivors were moved across in their old order, and replacing the list releases the slots
    // and ranges of the rest.
    instances_ = std::move(kept);
    return {};
}

void EffectRuntime::clear() {
    instances_.clear();
    time_ = 0.0;
    sequence_ = 0;
    runtime_generation_ = take_runtime_generation();
    // A new counter is made instead of zeroing the old one, so a holder of the old pointer can
    // still write to it without marking the restarted sequence as presented. The drop and unseen
    // statistics are not reset.
    presented_sequence_ = std::make_shared<std::atomic<uint64_t>>(0);
}

}  // namespace zerel
