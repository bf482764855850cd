// Ray hit tests for picking.
#include "core/math/ray.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/math/ignoring_nan.h"

namespace zerel {

std::optional<float> ray_aabb(Vec3 origin, Vec3 direction, Vec3 box_min, Vec3 box_max) {
    // The single-precision number nearest to 1e-8: below it the ray runs along the slab.
    constexpr float kParallel = 1e-8f;
    float tmin = -std::numeric_limits<float>::infinity();
    float tmax = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        const float d = direction[axis];
        const float lo = box_min[axis];
        const float hi = box_max[axis];
        if (std::fabs(d) < kParallel) {
            if (o < lo || o > hi) return std::nullopt;
            continue;
        }
        const float t1 = (lo - o) / d;
        const float t2 = (hi - o) / d;
        tmin = max_ignoring_nan(tmin, min_ignoring_nan(t1, t2));
        tmax = min_ignoring_nan(tmax, max_ignoring_nan(t1, t2));
    }
    if (tmax < 0.0f || tmin > tmax) return std::nullopt;
    return tmin >= 0.0f ? tmin : tmax;
}

std::optional<float> ray_half_unit_sphere(Vec3 origin, Vec3 direction) {
    const float a = dot(direction, direction);
    const float b = dot(direction, origin);
    const float c = dot(origin, origin) - 0.25f;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return std::nullopt;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / a;
    if (t0 >= 0.0f) return t0;
    const float t1 = (root - b) / a;
    if (t1 >= 0.0f) return t1;
    return std::nullopt;
}

Ray local_ray(const Mat4& placement, const Ray& world) {
    const Mat4 inv = inverse(placement);
    return {transform_point(inv, world.origin), transform_vector(inv, world.direction)};
}

bool total_order_less(float a, float b) {
    // Flipping the magnitude bits of negative values makes the bit patterns,
    // read as signed integers, sort in the total order.
    auto key = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
    };
    return key(a) < key(b);
}

}  // namespace zerel
