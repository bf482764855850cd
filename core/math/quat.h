// Unit quaternions (stored x, y, z, w) for rotations: Euler angles in the
// engine's X-then-Y-then-Z convention, conversion to and from rotation
// matrices, products and spherical interpolation.
#pragma once

#include "core/math/matrix.h"
#include "core/math/vec.h"

namespace zerel {

struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    static Quat identity() { return {}; }
    bool operator==(const Quat&) const = default;
};

// Hamilton product: a·b turns by b first, then by a.
Quat operator*(Quat a, Quat b);

inline float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length_squared(Quat q) { return dot(q, q); }
// q times the reciprocal of its length.
Quat normalize(Quat q);

// The rotation by `radians` about the unit `axis`.
Quat quat_from_axis_angle(Vec3 axis, float radians);

// qx(rx)·qy(ry)·qz(rz): a point is turned about Z first, then Y, then X, all
// about the parent's axes; equivalently intrinsic X, then the new Y, then the
// new Z. The matrix of the result is Rx·Ry·Rz.
Quat quat_from_euler(Vec3 radians);
// The same, from the angles in degrees as transforms store them.
Quat quat_from_euler_degrees(Vec3 degrees);

// The rotation matrix of a unit quaternion.
Mat3 rotation_matrix(Quat q);

// The quaternion of a rotation matrix, branching on the largest diagonal
// combination so that the square root is always of a large value.
Quat quat_from_rotation_matrix(const Mat3& m);

// Euler angles (radians, the convention of quat_from_euler) of a rotation
// matrix. At gimbal lock (Y at ±90°) the Z angle is -0 and X takes the whole
// remaining turn.
Vec3 euler_from_rotation_matrix(const Mat3& m);

// Spherical interpolation along the shorter arc from a (u = 0) to b (u = 1);
// nearly parallel quaternions blend linearly. The result is normalised.
Quat slerp(Quat a, Quat b, float u);

}  // namespace zerel
