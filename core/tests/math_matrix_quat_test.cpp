// Matrix products, determinant and inverse; quaternion conversions and
// interpolation.
#include <cmath>

#include <gtest/gtest.h>

#include "core/math/affine.h"
#include "core/math/angles.h"
#include "core/math/quat.h"

namespace zerel {
namespace {

void expect_near(const Mat4& a, const Mat4& b, float tolerance) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(a.at(row, column), b.at(row, column), tolerance)
                << "row " << row << " column " << column;
}

TEST(Mat4, ProductAppliesTheRightFactorFirst) {
    const Mat4 move = Mat4::translation({1, 0, 0});
    const Mat4 grow = trs_matrix(Trs{{}, {}, {2, 2, 2}});
    EXPECT_EQ(transform_point(move * grow, {1, 1, 1}), (Vec3{3, 2, 2}));
    EXPECT_EQ(transform_point(grow * move, {1, 1, 1}), (Vec3{4, 2, 2}));
    EXPECT_EQ(transform_vector(move * grow, {1, 1, 1}), (Vec3{2, 2, 2}));
}

TEST(Mat4, InverseUndoesTheMatrix) {
    const Trs cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {2, 3, 4}},
        {{-50, 0, 8}, {90, 0, -45}, {0.5f, 0.5f, 0.5f}},
        {{0, 0, 0}, {0, 0, 0}, {-1, 1, 1}},
    };
    for (const Trs& trs : cases) {
        const Mat4 m = trs_matrix(trs);
        expect_near(m * inverse(m), Mat4::identity(), 2e-5f);
        expect_near(inverse(m) * m, Mat4::identity(), 2e-5f);
    }
    // A projection-like matrix with a non-affine bottom row.
    Mat4 p;
    p.columns = {Vec4{2, 0, 0, 0}, Vec4{0, 3, 0, 0}, Vec4{0.5f, 0.25f, -1, -1}, Vec4{0, 0, -0.1f, 0}};
    expect_near(p * inverse(p), Mat4::identity(), 1e-6f);
}

TEST(Mat4, DeterminantAndSingularInverse) {
    EXPECT_EQ(determinant(trs_matrix(Trs{{5, 6, 7}, {}, {2, 3, 4}})), 24.0f);
    EXPECT_EQ(determinant(trs_matrix(Trs{{}, {}, {-1, 1, 1}})), -1.0f);
    const Mat4 flat = trs_matrix(Trs{{}, {}, {1, 0, 1}});
    EXPECT_EQ(determinant(flat), 0.0f);
    // No test for a zero determinant: the result is simply not finite.
    EXPECT_FALSE(is_finite(inverse(flat)));
    EXPECT_TRUE(is_finite(inverse(Mat4::identity())));
}

TEST(Quat, EulerComposesXThenYThenZAboutTheParentAxes) {
    // Turning (1, 0, 0) by 90° about Z, then 90° about X (Y angle zero): Z
    // takes it to +Y, X then takes +Y to +Z.
    const Mat3 r = rotation_matrix(quat_from_euler_degrees({90, 0, 90}));
    const Vec3 p = r * Vec3{1, 0, 0};
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 0, 1e-6f);
    EXPECT_NEAR(p.z, 1, 1e-6f);
}

TEST(Quat, FromRotationMatrixTakesEveryBranch) {
    // Half-turns about each axis land in the x, y and z branches; small turns in w.
    const Quat cases[] = {
        quat_from_axis_angle({1, 0, 0}, 3.0f),    quat_from_axis_angle({0, 1, 0}, 3.0f),
        quat_from_axis_angle({0, 0, 1}, 3.0f),    quat_from_euler_degrees({10, -20, 30}),
        quat_from_euler_degrees({170, 10, -100}),
    };
    for (const Quat& q : cases) {
        const Quat back = quat_from_rotation_matrix(rotation_matrix(q));
        const float sign = dot(q, back) < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-6f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-6f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-6f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-6f);
    }
}

TEST(Quat, SlerpTakesTheShorterArc) {
    const Quat a = Quat::identity();
    const Quat b = quat_from_axis_angle({0, 1, 0}, 1.5707964f);
    const Quat half = quat_from_axis_angle({0, 1, 0}, 0.7853982f);
    const Quat negated_b{-b.x, -b.y, -b.z, -b.w};
    for (const Quat& target : {b, negated_b}) {
        const Quat q = slerp(a, target, 0.5f);
        EXPECT_NEAR(q.y, half.y, 1e-6f);
        EXPECT_NEAR(q.w, half.w, 1e-6f);
    }
    EXPECT_EQ(slerp(a, b, 0.0f), a);
    // Nearly equal quaternions blend linearly instead of dividing by sin(0).
    const Quat near_a = normalize(Quat{1e-8f, 0, 0, 1});
    const Quat q = slerp(a, near_a, 0.5f);
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
    EXPECT_NEAR(length_squared(q), 1.0f, 1e-6f);
}

TEST(Angles, ConversionFactorsAreTheExactSinglePrecisionValues) {
    EXPECT_EQ(kDegreesToRadians, 0.017453292f);
    EXPECT_EQ(kRadiansToDegrees, 57.2957763671875f);
    EXPECT_EQ(to_degrees(1.0f), 57.2957763671875f);
    EXPECT_EQ(to_radians(180.0f), 180.0f * 0.017453292f);
}

}  // namespace
}  // namespace zerel
