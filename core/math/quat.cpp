// Quaternion arithmetic and the Euler and matrix conversions.
#include "core/math/quat.h"

#include <cmath>

#include "core/math/angles.h"

namespace zerel {

// Builds unit quaternions from axis-angle, Euler angles or matrices, and turns them back into
// matrices and angles. The Euler path multiplies three axis-angle turns with the product below, so
// operand order fixes the convention the matrix decomposition relies on. Only the interpolation
// renormalises its result; the other functions expect unit or orthonormal input and do not check
// it.
Quat operator*(Quat a, Quat b) {
    return {
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

Quat normalize(Quat q) {
    // A zero quaternion makes k infinite and the components NaN, so callers must pass a nonzero
    // one.
    const float k = 1.0f / std::sqrt(length_squared(q));
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

Quat quat_from_axis_angle(Vec3 axis, float radians) {
    // A quaternion holds half the turn: 90° about Z gives z = w ≈ 0.7071.
    const float half = radians * 0.5f;
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quat quat_from_euler(Vec3 radians) {
    return quat_from_axis_angle({1, 0, 0}, radians.x) * quat_from_axis_angle({0, 1, 0}, radians.y) *
           quat_from_axis_angle({0, 0, 1}, radians.z);
}

Quat quat_from_euler_degrees(Vec3 degrees) { return quat_from_euler(to_radians(degrees)); }

Mat3 rotation_matrix(Quat q) {
    // Doubling first makes each product below a 2·a·b term. For z = w ≈ 0.7071, zz and wz are
    // about 1, so column 0 is about (0, 1, 0): X turns onto Y.
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;
    const float xx = q.x * x2;
    const float xy = q.x * y2;
    const float xz = q.x * z2;
    const float yy = q.y * y2;
    const float yz = q.y * z2;
    const float zz = q.z * z2;
    const float wx = q.w * x2;
    const float wy = q.w * y2;
    const float wz = q.w * z2;
    Mat3 m;
    m.columns[0] = {1.0f - (yy + zz), xy + wz, xz - wy};
    m.columns[1] = {xy - wz, 1.0f - (xx + zz), yz + wx};
    m.columns[2] = {xz + wy, yz - wx, 1.0f - (xx + yy)};
    return m;
}

Quat quat_from_rotation_matrix(const Mat3& m) {
    const float m00 = m.at(0, 0), m01 = m.at(0, 1), m02 = m.at(0, 2);
    const float m10 = m.at(1, 0), m11 = m.at(1, 1), m12 = m.at(1, 2);
    const float m20 = m.at(2, 0), m21 = m.at(2, 1), m22 = m.at(2, 2);
    // The chosen component's square is at least 1/4 for a true rotation, so the root's argument is
    // at least about 1. A half turn about X, diagonal (1, -1, -1), gives four_xsq = 4, k = 0.25
    // and x = 1.
    if (m22 <= 0.0f) {
        // x² + y² ≥ z² + w²
        const float dif10 = m11 - m00;
        const float omm22 = 1.0f - m22;
        if (dif10 <= 0.0f) {
            const float four_xsq = omm22 - dif10;
            const float k = 0.5f / std::sqrt(four_xsq);
            return {four_xsq * k, (m10 + m01) * k, (m20 + m02) * k, (m21 - m12) * k};
        }
        const float four_ysq = omm22 + dif10;
        const float k = 0.5f / std::sqrt(four_ysq);
        return {(m10 + m01) * k, four_ysq * k, (m21 + m12) * k, (m02 - m20) * k};
    }
    // z² + w² > x² + y²
    const float sum10 = m11 + m00;
    const float opm22 = 1.0f + m22;
    if (sum10 <= 0.0f) {
        const float four_zsq = opm22 - sum10;
        const float k = 0.5f / std::sqrt(four_zsq);
        return {(m20 + m02) * k, (m21 + m12) * k, four_zsq * k, (m10 - m01) * k};
    }
    const float four_wsq = opm22 + sum10;
    const float k = 0.5f / std::sqrt(four_wsq);
    return {(m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k, four_wsq * k};
}

Vec3 euler_from_rotation_matrix(const Mat3& m) {
    // 16 times the single-precision epsilon: below it cos(ry) is lost in rounding.
    constexpr float kGimbalThreshold = 1.9073486e-6f;
    const float m00 = m.at(0, 0), m01 = m.at(0, 1);
    // This is |cos(ry)|, never negative, which keeps ry within ±90°.
    const float c = std::sqrt(m00 * m00 + m01 * m01);
    const float ry = std::atan2(m.at(0, 2), c);
    if (c > kGimbalThreshold) {
        return {std::atan2(-m.at(1, 2), m.at(2, 2)), ry, std::atan2(-m01, m00)};
    }
    // X and Z now turn about one line, so only their combination is recoverable: angles (30°, 90°,
    // 20°) come back as X = 50°.
    return {std::atan2(m.at(2, 1), m.at(1, 1)), ry, -0.0f};
}

Quat slerp(Quat a, Quat b, float u) {
    float d = dot(a, b);
    // q and -q are the same rotation; flipping b takes the shorter arc, so u = 1 may yield -b.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // 1 - 2^-23: beyond it the angle is too small for sin() to divide by.
    constexpr float kLinearAbove = 1.0f - 1.1920929e-7f;
    float ka = 1.0f - u;
    float kb = u;
    // Rounding can push d past 1, where acos gives NaN; such values keep the linear weights.
    if (d <= kLinearAbove) {
        const float theta = std::acos(d);
        const float inv_sin = 1.0f / std::sin(theta);
        ka = std::sin(ka * theta) * inv_sin;
        kb = std::sin(kb * theta) * inv_sin;
    }
    return normalize({a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb});
}

}  // namespace zerel
