// Placing and uniting axis-aligned boxes.
#include "core/math/bounds.h"

#include <cmath>
#include <limits>

namespace zerel {

// These corners are neutral in united(), where the first finite box replaces them. The box must
// not go through placed_box(): inf + -inf makes its centre NaN.
Aabb Aabb::empty() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

Aabb placed_box(const Mat4& a, const Aabb& local) {
    const Vec3 centre = (local.min + local.max) * 0.5f;
    const Vec3 half = (local.max - local.min) * 0.5f;
    const Vec3 world_centre = transform_point(a, centre);
    Vec3 world_half;
    for (int i = 0; i < 3; ++i) {
        // Absolute values keep the half extent non-negative under mirrors and turns: a unit box
        // turned 45° about Z gets 0.354 + 0.354 = 0.707 in x.
        world_half[i] =
            std::fabs(a.at(i, 0)) * half.x + std::fabs(a.at(i, 1)) * half.y + std::fabs(a.at(i, 2)) * half.z;
    }
    return {world_centre - world_half, world_centre + world_half};
}

Aabb united(const Aabb& a, const Aabb& b) {
    return {component_min(a.min, b.min), component_max(a.max, b.max)};
}

}  // namespace zerel
