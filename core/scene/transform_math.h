// The matrices of the records' transforms: the bridge between the stored
// three-float arrays and the math library's vectors and matrices.
#pragma once

#include "core/math/affine.h"
#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/records/float_arrays.h"
#include "core/records/object.h"

namespace zerel {

inline Trs to_trs(const Transform& t) { return {t.position, t.rotation, t.scale}; }
inline Transform to_transform(const Trs& t) { return {t.position, t.rotation, t.scale}; }

// T(position)·R·S(scale), the rotation in Euler degrees.
inline Mat4 transform_matrix(const Transform& t) { return trs_matrix(to_trs(t)); }
inline Mat4 instance_matrix(const Instance& i) { return trs_matrix(Trs{i.position, i.rotation, i.scale}); }
inline Transform transform_from_matrix(const Mat4& m) { return to_transform(decompose_trs(m)); }
// The local transform itself, bit for bit, under an identity parent.
inline Transform transform_to_world(const Transform& local, const Mat4& parent) {
    return to_transform(trs_to_world(to_trs(local), parent));
}

// The smallest scale a valid scene holds on any axis.
inline constexpr float kMinimumScale = 0.001f;

// The local transform whose world pose is `world` under the parent matrix. A scale at the floor comes
// back from the rotation's rounding a few units in the last place under it; it is kept at the floor, so
// that re-parenting never makes a valid entity invalid.
inline Transform local_under(const Mat4& parent, const Transform& world) {
    const Mat4 inverse_parent = inverse(parent);
    if (inverse_parent == Mat4::identity()) return world;
    Transform local = transform_from_matrix(inverse_parent * transform_matrix(world));
    for (float* axis : {&local.scale.x, &local.scale.y, &local.scale.z})
        if (*axis < kMinimumScale && *axis >= kMinimumScale * (1.0f - 1e-4f)) *axis = kMinimumScale;
    return local;
}

}  // namespace zerel
