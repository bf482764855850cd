// Small numeric helpers shared by the render scene builders.
#pragma once

#include <cmath>

#include "core/math/vec.h"

namespace zerel {

inline constexpr float kScenePi = 3.14159265358979f;

// v normalised, or (0, 1, 0) when the reciprocal length is not a finite positive number.
inline Vec3 normalize_or_up(Vec3 v) {
    const float inv = 1.0f / length(v);
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 1.0f, 0.0f};
    return v * inv;
}

}  // namespace zerel
