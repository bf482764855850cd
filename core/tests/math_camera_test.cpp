// Orbit camera matrices and screen rays.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/math/orbit_camera.h"

namespace zerel {
namespace {

// With yaw and pitch zero the eye sits 5 units from the target along +Z and looks towards -Z. A
// 90° field of view gives a focal scale of 1 / tan(45°) = 1, which keeps the expected matrix
// entries simple.
const OrbitCamera kFront{{0, 0, 0}, 0.0f, 0.0f, 5.0f, 90.0f};

// Does the perspective divide by hand. The point must not lie in the plane through the eye, where
// clip.w is zero.
float depth(const Mat4& m, Vec3 p) {
    const Vec4 clip = m * Vec4{p.x, p.y, p.z, 1.0f};
    return clip.z / clip.w;
}

TEST(OrbitCamera, FrontCameraMapsTargetNearAndFar) {
    EXPECT_EQ(kFront.eye(), (Vec3{0, 0, 5}));
    const Mat4 m = kFront.view_projection(1.0f);
    const Vec4 clip = m * Vec4{0, 0, 0, 1};
    EXPECT_EQ(clip.x, 0.0f);
    EXPECT_EQ(clip.y, 0.0f);
    // The target is 5 in front of the eye: 5 * 1.00005 - 0.0500025 = 4.9502475, while w is the
    // view distance itself.
    EXPECT_FLOAT_EQ(clip.z, 4.950247f);
    EXPECT_EQ(clip.w, 5.0f);
    EXPECT_NEAR(clip.z / clip.w, 0.990049f, 1e-6f);
    // From the eye at z = 5, the default near plane at 0.05 is z = 4.95 and the far plane at 1000
    // is z = -995.
    EXPECT_NEAR(depth(m, {0, 0, 4.95f}), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(m, {0, 0, -995}), 1.0f, 1e-6f);
    EXPECT_EQ(m.columns[0], (Vec4{1, 0, 0, 0}));
}

TEST(OrbitCamera, DefaultPlanesGiveTheFixedDepthColumns) {
    const Mat4 p = perspective_projection(90.0f, 1.0f, OrbitCamera::kNear, OrbitCamera::kFar);
    EXPECT_EQ(p.columns[2], (Vec4{0, 0, -1.00005f, -1}));
    EXPECT_EQ(p.columns[3], (Vec4{0, 0, -0.0500025f, 0}));
    // Floats just above 1 are about 1.2e-7 apart, so -1.00005 and -1.0000499 round to the same
    // value.
    EXPECT_EQ(p.columns[2].z, -1.0000499f);
}

TEST(OrbitCamera, YawTurnsTheEyeTowardsPlusX) {
    OrbitCamera camera = kFront;
    camera.yaw = 1.5707964f;
    const Vec3 eye = camera.eye();
    EXPECT_NEAR(eye.x, 5.0f, 1e-6f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-6f);
    const Vec3 f = camera.forward();
    EXPECT_NEAR(f.x, -1.0f, 1e-6f);
    EXPECT_NEAR(f.z, 0.0f, 1e-6f);
}

TEST(OrbitCamera, AspectIsFlooredAtOneHundredth) {
    // Zero, negative, too small, exactly the floor, and NaN must all give 1 / 0.01 = 100. A floor
    // that let NaN through would spoil the whole column.
    const float cases[] = {0.0f, -3.0f, 0.005f, 0.01f, std::numeric_limits<float>::quiet_NaN()};
    for (float aspect : cases) {
        EXPECT_EQ(kFront.view_projection(aspect).columns[0], (Vec4{100, 0, 0, 0})) << "aspect " << aspect;
    }
    EXPECT_EQ(kFront.view_projection(2.0f).columns[0], (Vec4{0.5f, 0, 0, 0}));
}

TEST(OrbitCamera, RotationMatricesIgnoreTargetAndDistance) {
    OrbitCamera a{{0, 0, 0}, 0.7f, -0.3f, 5.0f, 60.0f};
    OrbitCamera b = a;
    b.target = {10, -4, 2};
    b.distance = 0.0f;
    EXPECT_EQ(a.rotation_view_projection(1.5f), b.rotation_view_projection(1.5f));
    EXPECT_EQ(a.rotation_view_projection_near_far(1.5f, 0.1f, 50.0f),
              b.rotation_view_projection_near_far(1.5f, 0.1f, 50.0f));
    EXPECT_EQ(a.forward(), b.forward());
    // The full matrix does contain the eye position, so it has to differ; this shows that the
    // equalities above are not trivial.
    EXPECT_NE(a.view_projection(1.5f), b.view_projection(1.5f));
}

TEST(OrbitCamera, GivenPlanesMapToDepthZeroAndOne) {
    const Mat4 m = kFront.view_projection_near_far(1.0f, 1.0f, 10.0f);
    EXPECT_NEAR(depth(m, {0, 0, 4}), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(m, {0, 0, -5}), 1.0f, 1e-6f);
}

TEST(OrbitCamera, ScreenRayStartsAtTheEye) {
    const OrbitCamera camera{{1, 2, 3}, 0.4f, 0.2f, 7.0f, 90.0f};
    const Vec3 f = camera.forward();
    const Ray centre = camera.screen_ray(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(centre.origin, camera.eye());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre.direction[i], f[i], 1e-6f);
    // The right edge of a 90° view at aspect 1 lies 45° off the view direction.
    const Ray edge = camera.screen_ray(1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(length(edge.direction), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(edge.direction, f), 0.70710677f, 1e-6f);
    // The cosine is the same for the left edge, so the sign along forward × up settles that +1
    // means right.
    EXPECT_GT(dot(edge.direction, normalize(cross(f, {0, 1, 0}))), 0.0f);
}

}  // namespace
}  // namespace zerel
