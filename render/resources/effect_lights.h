// Effect lights of a frame: which lights of the effect snapshot shine at its time, how strongly
// (fade in and out), how much each matters to the viewer, and the light record each becomes.
// The renderer also keeps when it first saw each light, so that a late snapshot still fades in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/effects/effect_snapshot.h"
#include "core/math/vec.h"

namespace zerel::render {

// The shaders' `PointLight` (64 bytes): position and radius; colour and intensity; spot axis and
// outer cosine (below −1.5: omni); x indirect, y inner cosine.
struct PointLightRecord {
    Vec4 position_radius;
    Vec4 color_intensity;
    Vec4 direction_cone;
    Vec4 extra;

    bool operator==(const PointLightRecord&) const = default;
};
static_assert(sizeof(PointLightRecord) == 64);

inline constexpr size_t kMaxTransientLights = 32;

struct EffectLightCandidate {
    uint64_t id = 0;  // the effect instance
    float weight = 0.0f;
    PointLightRecord light;
};

// In light order, without the lights whose faded strength is not above 0.
std::vector<EffectLightCandidate> effect_light_candidates(std::span<const EffectLightRecord> lights,
                                                          const std::map<uint64_t, double>& start_times,
                                                          double snapshot_time, Vec3 camera);

// The heaviest 32, heaviest first; equal weights by ascending id.
std::vector<EffectLightCandidate> select_effect_lights(std::vector<EffectLightCandidate> candidates);

// When the renderer first saw each effect light, by instance id.
class EffectLightTracker {
public:
    // Takes in a snapshot that passed the budget check; an older one than the last changes nothing.
    void update(const EffectSnapshot& snapshot);
    const std::map<uint64_t, double>& start_times() const { return start_times_; }

private:
    std::map<uint64_t, double> start_times_;
    std::optional<EffectSnapshot> last_;
};

}  // namespace zerel::render
