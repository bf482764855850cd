// The matrices of the records' transforms: the bridge between the stored
// three-float arrays and the math library's vectors and matrices.
#pragma once

#include "core/math/affine.h"
#include "core/math/matrix.h"
#include "core/math/vec.h"
#include "core/records/float_arrays.h"
#include "core/records/object.h"

namespace zerel {

inline Vec3 to_vec3(const Float3& a) { return {a[0], a[1], a[2]}; }
inline Float3 to_float3(Vec3 v) { return {v.x, v.y, v.z}; }

inline Trs to_trs(const Transform& t) { return {to_vec3(t.position), to_vec3(t.rotation), to_vec3(t.scale)}; }
inline Transform to_transform(const Trs& t) {
    return {to_float3(t.position), to_float3(t.rotation), to_float3(t.scale)};
}

// T(position)·R·S(scale), the rotation in Euler degrees.
inline Mat4 transform_matrix(const Transform& t) { return trs_matrix(to_trs(t)); }
inline Mat4 instance_matrix(const Instance& i) {
    return trs_matrix(Trs{to_vec3(i.position), to_vec3(i.rotation), to_vec3(i.scale)});
}
inline Transform transform_from_matrix(const Mat4& m) { return to_transform(decompose_trs(m)); }
// The local transform itself, bit for bit, under an identity parent.
inline Transform transform_to_world(const Transform& local, const Mat4& parent) {
    return to_transform(trs_to_world(to_trs(local), parent));
}

}  // namespace zerel
