// Orbit camera matrices and screen rays.
#include "core/math/orbit_camera.h"

#include <cmath>

#include "core/math/angles.h"

namespace zerel {

namespace {

// Rows (s, -s·eye), (u, -u·eye), (-f, f·eye), (0, 0, 0, 1).
Mat4 look_along(Vec3 eye, Vec3 f) {
    // For f = (0, 0, -1) this gives s = (1, 0, 0). When f is parallel to world Y the cross product
    // vanishes and leaves no sideways direction.
    const Vec3 s = normalize(cross(f, Vec3{0.0f, 1.0f, 0.0f}));
    // No normalisation is needed, since s and f are perpendicular unit vectors.
    const Vec3 u = cross(s, f);
    Mat4 v;
    v.columns[0] = {s.x, u.x, -f.x, 0.0f};
    v.columns[1] = {s.y, u.y, -f.y, 0.0f};
    v.columns[2] = {s.z, u.z, -f.z, 0.0f};
    v.columns[3] = {-dot(s, eye), -dot(u, eye), dot(f, eye), 1.0f};
    return v;
}

}  // namespace

Vec3 OrbitCamera::offset() const {
    const float cp = std::cos(pitch);
    // Yaw 0 and pitch 0 give (0, 0, 1), an eye on the +Z side of the target. The factor cp shrinks
    // the horizontal part as pitch rises, keeping the length at 1.
    return {std::sin(yaw) * cp, std::sin(pitch), std::cos(yaw) * cp};
}

Vec3 OrbitCamera::eye() const { return target + offset() * distance; }

// Derived from the angles instead of target minus eye, so a distance of 0 still has a view
// direction.
Vec3 OrbitCamera::forward() const { return normalize(-offset()); }

bool OrbitCamera::has_finite_pose() const {
    // A non-finite yaw, pitch or distance shows up in the eye, so these need no test of their own.
    const Vec3 e = eye();
    for (float value : {target.x, target.y, target.z, e.x, e.y, e.z})
        if (!std::isfinite(value)) return false;
    return true;
}

Mat4 perspective_projection(float fov_degrees, float aspect, float near, float far) {
    const float half = fov_degrees * kDegreesToRadians / 2.0f;
    // The quotient of cosine and sine, not the reciprocal of a tangent.
    const float h = std::cos(half) / std::sin(half);
    // Written so that NaN, like anything below the floor, takes the floor.
    const float a = aspect > 0.01f ? aspect : 0.01f;
    // With a 90° field of view h is 1, and an aspect of 2 gives w = 0.5.
    const float w = h / a;
    // A point at view z = -near gets clip z 0; at z = -far clip z and w both equal far, so the
    // depth is 1.
    const float r = far / (near - far);
    Mat4 p;
    p.columns[0] = {w, 0.0f, 0.0f, 0.0f};
    p.columns[1] = {0.0f, h, 0.0f, 0.0f};
    p.columns[2] = {0.0f, 0.0f, r, -1.0f};
    p.columns[3] = {0.0f, 0.0f, near * far / (near - far), 0.0f};
    return p;
}

Mat4 OrbitCamera::view_projection(float aspect) const {
    return view_projection_near_far(aspect, kNear, kFar);
}

Mat4 OrbitCamera::rotation_view_projection(float aspect) const {
    return rotation_view_projection_near_far(aspect, kNear, kFar);
}

Mat4 OrbitCamera::view_projection_near_far(float aspect, float near, float far) const {
    return perspective_projection(fov_degrees, aspect, near, far) * look_along(eye(), forward());
}

Mat4 OrbitCamera::rotation_view_projection_near_far(float aspect, float near, float far) const {
    Mat4 rotation = look_along(Vec3{}, forward());
    // Exactly (0, 0, 0, 1): the products with a zero eye would leave -0s.
    rotation.columns[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    return perspective_projection(fov_degrees, aspect, near, far) * rotation;
}

Ray OrbitCamera::screen_ray(float x, float y, float aspect) const {
    // Without the translation, unprojected points are relative to the eye, so p below is already a
    // direction and loses no precision far from the origin.
    const Mat4 unproject = inverse(rotation_view_projection(aspect));
    // Depth 1 picks the point on the far plane.
    const Vec4 q = unproject * Vec4{x, y, 1.0f, 1.0f};
    const Vec3 p = q.xyz() / q.w;
    return {eye(), p / length(p)};
}

}  // namespace zerel
