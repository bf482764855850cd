// Effect light candidates, their selection and the first-seen table.
#include "render/resources/effect_lights.h"

#include <algorithm>

namespace zerel::render {

namespace {

// A light that started this long before the snapshot counts as seen at its own start.
constexpr double kFreshLightSeconds = 0.25;

// Multiplies a fade-in ramp by a fade-out ramp; a fade length of zero or less means no ramp on
// that side. With a lifetime of 2, a fade-in of 0.5 and a fade-out of 1, age 0.25 gives 0.5 and
// age 1.5 gives 0.5 as well.
float fade_of(const PointLight& light, double age) {
    // The lifetime itself is already outside, so the remaining time below is positive.
    if (age < 0.0 || age >= static_cast<double>(light.lifetime)) return 0.0f;
    const float a = static_cast<float>(age);
    const float in = light.fade_in > 0.0f ? std::min(a / light.fade_in, 1.0f) : 1.0f;
    const float out = light.fade_out > 0.0f ? std::min((light.lifetime - a) / light.fade_out, 1.0f) : 1.0f;
    return in * out;
}

}  // namespace

std::vector<EffectLightCandidate> effect_light_candidates(std::span<const EffectLightRecord> lights,
                                                          const std::map<uint64_t, double>& start_times,
                                                          double snapshot_time, Vec3 camera) {
    std::vector<EffectLightCandidate> out;
    for (const EffectLightRecord& record : lights) {
        const PointLight& light = record.light;
        const auto known = start_times.find(record.generation);
        // A start time from the table takes precedence over the record's own; the record's is the
        // fallback for lights the table lacks.
        const double start = known != start_times.end() ? known->second : record.start_time;
        const float strength = light.intensity * fade_of(light, snapshot_time - start);
        // Written as a negated test so that a NaN strength is dropped too; a NaN weight would
        // break the ordering the later sort relies on.
        if (!(strength > 0.0f)) continue;
        const Vec3 p = record.position;
        const float dx = camera.x - p.x, dy = camera.y - p.y, dz = camera.z - p.z;
        // The added 1 keeps the weight finite when the camera sits on the light. Strength 10 and
        // importance 1 at distance 3 give 10 / (9 + 1) = 1.
        const float weight = light.importance * strength / (dx * dx + dy * dy + dz * dz + 1.0f);
        out.push_back({record.generation,
                       weight,
                       {{p.x, p.y, p.z, light.radius},
                        {light.color[0], light.color[1], light.color[2], strength},
                        {0.0f, -1.0f, 0.0f, -2.0f},
                        {light.indirect ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f}}});
    }
    return out;
}

std::vector<EffectLightCandidate> select_effect_lights(std::vector<EffectLightCandidate> candidates) {
    // The id decides ties, so which lights survive the cut does not depend on the order of
    // distinct ids in the input.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.id < b.id;
    });
    if (candidates.size() > kMaxTransientLights) candidates.resize(kMaxTransientLights);
    return candidates;
}

void EffectLightTracker::update(const EffectSnapshot& snapshot) {
    // A snapshot that does not supersede the last one leaves both the table and the ordering
    // counters as they were.
    if (last_ && !snapshot.supersedes(*last_)) return;
    // The table is rebuilt from the lights present now, so entries of vanished lights fall away
    // and a snapshot without a light list empties it.
    std::map<uint64_t, double> next;
    if (snapshot.lights)
        for (const EffectLightRecord& light : *snapshot.lights) {
            // A known light keeps its first recorded time. For a new one at snapshot time 10, a
            // start of 9.9 is recorded as 10, so its fade begins now, while a start of 9 stays 9.
            const auto known = start_times_.find(light.generation);
            if (known != start_times_.end())
                next[light.generation] = known->second;
            else
                next[light.generation] =
                    light.start_time >= snapshot.time - kFreshLightSeconds ? snapshot.time : light.start_time;
        }
    start_times_ = std::move(next);
    last_ = EffectSnapshot{};  // only the ordering counters are kept
    last_->runtime_generation = snapshot.runtime_generation;
    last_->time = snapshot.time;
    last_->sequence = snapshot.sequence;
}

}  // namespace zerel::render
