// Axis-aligned boxes: placing a local box under a matrix and uniting boxes.
#pragma once

#include "core/math/matrix.h"
#include "core/math/vec.h"

namespace zerel {

struct Aabb {
    Vec3 min;
    Vec3 max;

    // The box of cubes, spheres, empties and meshes without stored bounds.
    static Aabb unit() { return {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}; }
    // The start of a union that may stay empty: min +inf, max -inf.
    static Aabb empty();
    bool operator==(const Aabb&) const = default;
};

// The world box of `local` placed by `a`: centre a·c, half extent along axis i
// the sum over j of |a(i, j)|·e(j), taken in the order x, y, z.
Aabb placed_box(const Mat4& a, const Aabb& local);

// Per-axis minimum of the minima and maximum of the maxima.
Aabb united(const Aabb& a, const Aabb& b);

}  // namespace zerel
