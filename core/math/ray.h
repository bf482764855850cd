// Rays and the hit tests of picking: the slab test against a box, the test
// against the half-unit sphere of sphere primitives, and carrying a world ray
// into a shape's local space.
#pragma once

#include <optional>

#include "core/math/bounds.h"
#include "core/math/matrix.h"
#include "core/math/vec.h"

namespace zerel {

// origin + t·direction; the direction need not have unit length, so t is a
// distance only for unit directions.
struct Ray {
    Vec3 origin;
    Vec3 direction;

    bool operator==(const Ray&) const = default;
};

// Slab test. The parameter where the ray enters the box, or where it leaves
// it when the origin is inside; nothing when the box is missed or lies behind.
// Touching a face, an edge or a corner counts as a hit.
std::optional<float> ray_aabb(Vec3 origin, Vec3 direction, Vec3 box_min, Vec3 box_max);

// Test against the sphere of radius 0.5 about the origin (a sphere primitive in
// its local space). The entry parameter, or the exit when the origin is inside.
std::optional<float> ray_half_unit_sphere(Vec3 origin, Vec3 direction);

// The ray in the local space of a shape placed by `placement`: both origin and
// direction go through the cofactor inverse (no test for a singular matrix), so
// a local t is the world t.
Ray local_ray(const Mat4& placement, const Ray& world);

// The IEEE 754 total order on floats (-0 before +0, NaNs at the ends), by
// which picking compares hit parameters.
bool total_order_less(float a, float b);

}  // namespace zerel
