// Building and decomposing position/rotation/scale matrices.
#include "core/math/affine.h"

#include <cmath>

#include "core/math/angles.h"

namespace zerel {

Mat4 trs_matrix(Vec3 position, Quat rotation, Vec3 scale) {
    const Mat3 r = rotation_matrix(rotation);
    const Vec3 c0 = r.columns[0] * scale.x;
    const Vec3 c1 = r.columns[1] * scale.y;
    const Vec3 c2 = r.columns[2] * scale.z;
    Mat4 m;
    m.columns[0] = {c0.x, c0.y, c0.z, 0.0f};
    m.columns[1] = {c1.x, c1.y, c1.z, 0.0f};
    m.columns[2] = {c2.x, c2.y, c2.z, 0.0f};
    m.columns[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

Mat4 trs_matrix(const Trs& trs) {
    return trs_matrix(trs.position, quat_from_euler_degrees(trs.rotation), trs.scale);
}

Trs decompose_trs(const Mat4& m) {
    const Vec3 c0 = m.columns[0].xyz();
    const Vec3 c1 = m.columns[1].xyz();
    const Vec3 c2 = m.columns[2].xyz();
    const float det = dot(c0, cross(c1, c2));
    // The sign bit, so a determinant of -0 mirrors too; NaN stays NaN.
    const float mirror = std::isnan(det) ? det : (std::signbit(det) ? -1.0f : 1.0f);
    Trs out;
    out.position = m.columns[3].xyz();
    out.scale = {length(c0) * mirror, length(c1), length(c2)};
    Mat3 r;
    r.columns[0] = c0 * (1.0f / out.scale.x);
    r.columns[1] = c1 * (1.0f / out.scale.y);
    r.columns[2] = c2 * (1.0f / out.scale.z);
    // Through the quaternion and back, which also re-orthonormalises the
    // rotation before the angles are read.
    out.rotation = to_degrees(euler_from_rotation_matrix(rotation_matrix(quat_from_rotation_matrix(r))));
    return out;
}

Trs trs_to_world(const Trs& local, const Mat4& parent) {
    if (parent == Mat4::identity()) return local;
    return decompose_trs(parent * trs_matrix(local));
}

}  // namespace zerel
