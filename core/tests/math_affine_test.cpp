// Local matrices of transforms, their decomposition, composition under a
// parent, and placed bounds.
#include <bit>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/math/affine.h"
#include "core/math/angles.h"
#include "core/math/bounds.h"

namespace zerel {
namespace {

std::string show(Vec3 v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

// Compares bit patterns because == treats -0 and 0 as equal and would hide a lost sign.
bool same_bits(Vec3 a, Vec3 b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

TEST(TrsMatrix, ColumnsAreScaledRotationAndPosition) {
    const Mat4 m = trs_matrix(Trs{{1, 2, 3}, {10, 20, 30}, {2, 3, 4}});
    // Each column is multiplied by its own scale factor: 2 · cos 20° · cos 30° = 1.6276, -3 · cos
    // 20° · sin 30° = -1.40954 and 4 · sin 20° = 1.36808.
    EXPECT_NEAR(m.at(0, 0), 1.6276f, 1e-4f);
    EXPECT_NEAR(m.at(0, 1), -1.40954f, 1e-5f);
    EXPECT_NEAR(m.at(0, 2), 1.36808f, 1e-5f);
    // The position is expected exactly, since it goes into the last column without arithmetic.
    EXPECT_EQ(m.at(0, 3), 1.0f);
    EXPECT_EQ(m.columns[3], (Vec4{1, 2, 3, 1}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.at(3, c), 0.0f);
}

TEST(TrsMatrix, RotationMatchesTheWrittenOutEulerMatrix) {
    // Row by row: (cy·cz, -cy·sz, sy); (cx·sz + sx·sy·cz, cx·cz - sx·sy·sz, -sx·cy);
    // (sx·sz - cx·sy·cz, sx·cz + cx·sy·sz, cx·cy), evaluated here in double.
    const Vec3 cases[] = {{10, 20, 30}, {-75, 40, 160}, {90, 0, 0}, {0, -90, 0}, {0, 0, 270}, {33, 66, 99}};
    for (Vec3 degrees : cases) {
        SCOPED_TRACE(show(degrees));
        // This path goes through a quaternion while the expected values come from the written-out
        // formula, so an error in axis order or sign shows up in one and not the other.
        const Mat3 r = rotation_matrix(quat_from_euler_degrees(degrees));
        const double x = to_radians(degrees.x), y = to_radians(degrees.y), z = to_radians(degrees.z);
        const double sx = std::sin(x), cx = std::cos(x), sy = std::sin(y), cy = std::cos(y), sz = std::sin(z),
                     cz = std::cos(z);
        const double expected[3][3] = {{cy * cz, -cy * sz, sy},
                                       {cx * sz + sx * sy * cz, cx * cz - sx * sy * sz, -sx * cy},
                                       {sx * sz - cx * sy * cz, sx * cz + cx * sy * sz, cx * cy}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_NEAR(r.at(row, column), expected[row][column], 1e-6);
    }
}

TEST(DecomposeTrs, RoundTripsWithinSinglePrecision) {
    // Angles come back unchanged only while Y stays strictly between -90 and 90, as it does here;
    // beyond that, other angles describe the same rotation. The one mirrored case has its minus on
    // x, where the decomposition also puts it.
    const Trs cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {2, 3, 4}},
        {{-4, 0.5f, 100}, {-120, 45, 170}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 0}, {0.25f, 8, 1}},
        {{7, 7, 7}, {179, -60, -179}, {-3, 2, 0.5f}},
    };
    for (const Trs& trs : cases) {
        SCOPED_TRACE(show(trs.rotation));
        const Trs back = decompose_trs(trs_matrix(trs));
        EXPECT_EQ(back.position, trs.position);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back.rotation[i], trs.rotation[i], 1e-3f);
            // The tolerance grows with the scale, so 0.25 and 8 are held to the same relative
            // precision.
            EXPECT_NEAR(back.scale[i], trs.scale[i], 1e-5f * std::fabs(trs.scale[i]));
        }
    }
}

TEST(DecomposeTrs, GimbalLockAndMirrors) {
    struct Case {
        Vec3 rotation, scale;
        Vec3 expected_rotation, expected_scale;
    };
    // With Y at 90° the matrix depends only on X + Z, so 30 and 40 come back as 70; at -90° only X
    // - Z remains, which is -10. For scale (2, -3, 4) the minus moves to x, and flipping both the
    // x and y axes is a half turn about z, taking 30 to -150. Two minus signs cancel, which leaves
    // a plain rotation and positive scales.
    const Case cases[] = {
        // Y at ±90°: Z becomes -0 and X takes the whole turn.
        {{30, 90, 40}, {1, 1, 1}, {70, 90, -0.0f}, {1, 1, 1}},
        {{30, -90, 40}, {1, 1, 1}, {-10, -90, -0.0f}, {1, 1, 1}},
        // Only x carries a mirror; the rotation makes up for a mirrored y.
        {{10, 20, 30}, {2, -3, 4}, {10, 20, -150}, {-2, 3, 4}},
        {{10, 20, 30}, {-2, -3, 4}, {10, 20, -150}, {2, 3, 4}},
        {{10, 20, 30}, {-2, 3, 4}, {10, 20, 30}, {-2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.rotation) + " " + show(c.scale));
        const Trs back = decompose_trs(trs_matrix(Trs{{}, c.rotation, c.scale}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back.rotation[i], c.expected_rotation[i], 1e-4f);
            EXPECT_NEAR(back.scale[i], c.expected_scale[i], 1e-6f);
            EXPECT_EQ(std::signbit(back.scale[i]), std::signbit(c.expected_scale[i]));
        }
        // Since -0 equals 0, this picks the two cases with Y at ±90°. The sign needs its own check
        // because EXPECT_NEAR cannot tell -0 from 0.
        if (c.expected_rotation.z == 0.0f) {
            EXPECT_TRUE(std::signbit(back.rotation.z));
        }
    }
}

TEST(DecomposeTrs, ZeroScaleGivesNonFiniteAngles) {
    const Trs back = decompose_trs(trs_matrix(Trs{{}, {}, {0, 1, 1}}));
    // A zero scale is still reported exactly, but the first column has no direction left, so code
    // that reads the angles must expect NaN.
    EXPECT_EQ(back.scale, (Vec3{0, 1, 1}));
    EXPECT_TRUE(std::isnan(back.rotation.x));
    EXPECT_TRUE(std::isnan(back.rotation.y));
}

TEST(DecomposeTrs, NegativeZeroDeterminantMirrors) {
    Mat4 m;
    // The other columns keep their identity values. The first has length 0, yet its scale must
    // come back as -0: a test for a determinant below 0 would miss this, because -0 < 0 is false.
    m.columns[0] = {-0.0f, -0.0f, -0.0f, 0.0f};
    const Trs back = decompose_trs(m);
    EXPECT_EQ(back.scale.x, 0.0f);
    EXPECT_TRUE(std::signbit(back.scale.x));
}

TEST(TrsToWorld, IdentityParentKeepsTheLocalValuesBitForBit) {
    // These values would not survive a trip through a matrix: 370° would return as 10°, and the
    // signs of the zeros could be lost. An identity parent therefore has to hand the local values
    // through untouched.
    const Trs local{{-0.0f, 1e-30f, 3}, {370, -0.0f, 12.345f}, {-1, 2, 0.1f}};
    Mat4 parent;  // -0 compares equal to 0, so this is still the identity
    parent.at(0, 1) = -0.0f;
    parent.at(3, 2) = -0.0f;
    const Trs world = trs_to_world(local, parent);
    EXPECT_TRUE(same_bits(world.position, local.position));
    EXPECT_TRUE(same_bits(world.rotation, local.rotation));
    EXPECT_TRUE(same_bits(world.scale, local.scale));
}

TEST(TrsToWorld, ComposesUnderTheParent) {
    const Mat4 parent = trs_matrix(Trs{{10, 0, 0}, {0, 90, 0}, {2, 2, 2}});
    // The local point (1, 0, 0) is scaled to (2, 0, 0), turned by 90° about y to (0, 0, -2) and
    // moved to (10, 0, -2). Only the y angle is checked, since at 90° the other two are not
    // independent.
    const Trs world = trs_to_world(Trs{{1, 0, 0}, {0, 0, 0}, {1, 1, 1}}, parent);
    EXPECT_NEAR(world.position.x, 10, 1e-5f);
    EXPECT_NEAR(world.position.z, -2, 1e-5f);
    EXPECT_NEAR(world.rotation.y, 90, 1e-3f);
    EXPECT_NEAR(world.scale.x, 2, 1e-5f);
}

TEST(PlacedBox, RotatedScaledAndOffCentreBoxes) {
    struct Case {
        const char* name;
        Trs placement;
        Aabb local;
        Aabb expected;
    };
    // Half of √2: how far the corner (0.5, 0.5) of a unit square reaches along an axis after a
    // turn of 45°.
    const float r = 0.70710677f;
    const Case cases[] = {
        {"cube turned 45° about y",
         {{}, {0, 45, 0}, {1, 1, 1}},
         Aabb::unit(),
         {{-r, -0.5f, -r}, {r, 0.5f, r}}},
        {"moved and scaled", {{1, 2, 3}, {}, {2, 4, 6}}, Aabb::unit(), {{0, 0, 0}, {2, 4, 6}}},
        {"off-centre box", {{0, 10, 0}, {}, {1, 1, 1}}, {{-1, -2, -3}, {3, 2, 1}}, {{-1, 8, -3}, {3, 12, 1}}},
        // Turned upside down, a box spanning y -2..3 reaches 3 below its origin.
        {"upside down",
         {{0, 0, 0}, {0, 0, 180}, {1, 1, 1}},
         {{-1, -2, -1}, {1, 3, 1}},
         {{-1, -3, -1}, {1, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result encloses the turned box and is not turned itself, so the cube grows in x and
        // z while y keeps its ±0.5.
        const Aabb box = placed_box(trs_matrix(c.placement), c.local);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(box.min[i], c.expected.min[i], 1e-6f);
            EXPECT_NEAR(box.max[i], c.expected.max[i], 1e-6f);
        }
    }
}

TEST(United, TakesTheOuterFacesAndStartsFromEmpty) {
    const Aabb a{{-1, 0, 2}, {1, 1, 3}};
    const Aabb b{{0, -5, 0}, {4, 0.5f, 2.5f}};
    // Neither box holds all the outer faces: the lower x and the upper y and z come from a, the
    // rest from b.
    EXPECT_EQ(united(a, b), (Aabb{{-1, -5, 0}, {4, 1, 3}}));
    // The empty box leaves no trace in the result, so a union over many boxes can start from it
    // without treating the first one specially.
    EXPECT_EQ(united(Aabb::empty(), a), a);
}

}  // namespace
}  // namespace zerel
