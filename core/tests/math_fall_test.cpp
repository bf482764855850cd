// Fall under gravity and ground contact of the built-in dynamics.
#include <gtest/gtest.h>

#include "core/math/fall.h"
#include "core/math/quat.h"

namespace zerel {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// Velocity is updated before position, so even the first step from rest moves the body: 5 +
// (-0.1635) / 60 = 4.997275. Moving with the old velocity would leave y at 5. The horizontal
// speeds pass through unchanged.
TEST(IntegrateFall, OneStepFromRest) {
    Vec3 p{0, 5, 0};
    Vec3 v{1, 0, -2};
    integrate_fall(p, v, kStep);
    // The decimal values round the f32 results: -0.1635 is one unit off.
    EXPECT_EQ(v, (Vec3{1, kStep * -9.81f, -2}));
    EXPECT_FLOAT_EQ(v.y, -0.1635f);
    EXPECT_EQ(p.y, 4.997275f);
    EXPECT_EQ(p.x, kStep * 1.0f);
    EXPECT_EQ(p.z, kStep * -2.0f);
}

TEST(RestOnGround, UnitCubeOnGroundZero) {
    struct Case {
        const char* name;
        float y, vy, dt;
        float expected_y, expected_vy;
    };
    // A body below its resting height is put back there. It bounces only if it falls faster than
    // 0.3 after gravity: -0.1 becomes -0.2635 and stops, and exactly -0.3 stops too. A step of
    // zero leaves the values as given, which isolates the contact rule.
    const Case cases[] = {
        // -0.35 times the speed after gravity, -5.1635 (about 1.807225).
        {"fast fall bounces", 0.4f, -5.0f, kStep, 0.5f, -0.35f * (-5.0f + kStep * -9.81f)},
        {"slow fall stops", 0.4f, -0.1f, kStep, 0.5f, 0.0f},
        {"exactly the threshold stops", 0.4f, -0.3f, 0.0f, 0.5f, 0.0f},
        {"below and rising is lifted and stopped", -1.0f, 2.0f, kStep, 0.5f, 0.0f},
        {"resting exactly on the ground stays (strict test)", 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},
        {"gravity pulls it in, it is put back", 0.5f, 0.0f, kStep, 0.5f, 0.0f},
        {"well above the ground falls on", 3.0f, 0.0f, kStep, 3.0f + kStep * (kStep * -9.81f),
         kStep * -9.81f},
    };
    EXPECT_FLOAT_EQ(-0.35f * (-5.0f + kStep * -9.81f), 1.807225f);
    const float extent = cube_extent_below(Mat3::identity(), {1, 1, 1});
    EXPECT_EQ(extent, 0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 p{0, c.y, 0};
        Vec3 v{0, c.vy, 0};
        // The contact rule must see the speed after gravity, so the order of these two calls
        // decides the expected bounce.
        integrate_fall(p, v, c.dt);
        rest_on_ground(p.y, v.y, 0.0f, extent);
        EXPECT_EQ(p.y, c.expected_y);
        EXPECT_EQ(v.y, c.expected_vy);
    }
}

TEST(ExtentBelow, RotatedAndScaledShapes) {
    struct Case {
        const char* name;
        bool sphere;
        Vec3 rotation, scale;
        float expected;
    };
    // The extent is the reach from the centre straight down. The turned cube reaches half its
    // diagonal, 0.5 * (0.7071 + 0.7071); a y scale of -2 counts by its size, 0.5 * 2 = 1; the
    // stretched sphere has its radius of 1 turned to the vertical.
    const Case cases[] = {
        {"cube turned 45° about z", false, {0, 0, 45}, {1, 1, 1}, 0.70710677f},
        {"cube with a mirrored y scale", false, {0, 0, 0}, {1, -2, 1}, 1.0f},
        {"sphere stretched along x, turned upright", true, {0, 0, 90}, {2, 1, 1}, 1.0f},
        {"unit sphere", true, {0, 0, 0}, {1, 1, 1}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat3 r = rotation_matrix(quat_from_euler_degrees(c.rotation));
        const float e = c.sphere ? sphere_extent_below(r, c.scale) : cube_extent_below(r, c.scale);
        EXPECT_FLOAT_EQ(e, c.expected);
    }
}

}  // namespace
}  // namespace zerel
