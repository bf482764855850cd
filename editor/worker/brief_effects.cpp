// The brief-effect detector.
#include "editor/worker/brief_effects.h"

#include <algorithm>

namespace zerel::editor::worker {

namespace {

// Both the particles' longest lifetime and the instance's age must be within the limit. With a
// lifetime of 0.2 s and a start at 10.0, an instance is brief at 10.25 but no longer at 10.5. An
// instance with no emitter or no burst never is.
bool is_brief(const EffectEmitterRecord& instance, double time) {
    if (!instance.emitter || instance.emitter->burst == 0) return false;
    return instance.emitter->lifetime[1] <= kBriefEffectSeconds &&
           time - instance.start_time <= kBriefEffectSeconds;
}

}  // namespace

bool track_brief_effects(BriefEffectTracker& tracker, const EffectSnapshot& snapshot) {
    static const std::vector<EffectEmitterRecord> kNone;
    const auto& instances = snapshot.emitters ? *snapshot.emitters : kNone;
    const auto brief = [&](const EffectEmitterRecord& instance) { return is_brief(instance, snapshot.time); };
    bool found;
    // An unset key differs from every generation, so the first call takes the reset branch.
    if (tracker.key == snapshot.runtime_generation) {
        // Forgetting instances that have gone keeps the set no larger than the snapshot. With 1
        // and 2 seen and 2 and 3 present, 1 is erased and only 3 can count as new.
        std::erase_if(tracker.seen, [&](uint64_t id) {
            return std::none_of(instances.begin(), instances.end(), [&](const EffectEmitterRecord& instance) {
                return instance.generation == id;
            });
        });
        if (tracker.seen.empty())
            found = std::any_of(instances.begin(), instances.end(), brief);
        else
            found = std::any_of(instances.begin(), instances.end(), [&](const EffectEmitterRecord& instance) {
                return !tracker.seen.contains(instance.generation) && brief(instance);
            });
    } else {
        tracker.reset(snapshot.runtime_generation);
        found = std::any_of(instances.begin(), instances.end(), brief);
    }
    tracker.seen.reserve(tracker.seen.size() + instances.size());
    for (const EffectEmitterRecord& instance : instances) tracker.seen.insert(instance.generation);
    return found;
}

}  // namespace zerel::editor::worker
