// The effect preview's reach.
#include "editor/ui/viewport/effect_marker.h"

#include <algorithm>
#include <cmath>

namespace zerel::editor {

namespace {

// Bounds how far an effect's particles can get from their emitter by adding up each emitter's
// size, radius, speed over its lifetime and gravity travel, and keeping the largest sum.
float magnitude(const Float3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

float effect_reach(std::span<const ParticleEmitter> emitters) {
    float reach = 0.1f;
    for (const ParticleEmitter& emitter : emitters) {
        const float t = emitter.lifetime[1];
        float s = std::max({0.0f, emitter.size[0], emitter.size[1]});
        if (emitter.size_midpoint) s = std::max(s, (*emitter.size_midpoint)[1]);
        const float k = emitter.volume ? emitter.volume->length_scale - 0.5f : 0.5f;
        // With k 0.5, s 1, radius 0, speed 2, no spread, gravity 10 and t 1, the sum is 0.5 + 2 +
        // 5 = 7.5.
        const float e = k * s + emitter.radius +
                        (magnitude(emitter.velocity) + magnitude(emitter.velocity_spread)) * t +
                        0.5f * magnitude(emitter.gravity) * t * t;
        if (!std::isnan(e)) reach = std::max(reach, e);
    }
    return reach;
}

}  // namespace zerel::editor
