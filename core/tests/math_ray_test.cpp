// Ray tests of picking: the slab test, the sphere test, local rays and the
// total order of hit parameters.
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "core/math/affine.h"
#include "core/math/ray.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

// An empty t means a miss. A hit is measured in multiples of the direction, which need not have
// unit length.
struct RayCase {
    const char* name;
    Ray ray;
    std::optional<float> t;
};

TEST(RayAabb, UnitCube) {
    // A hit needs the slab intervals to overlap. For the edge case x gives -0.5 to 0.5 and y gives
    // 0.5 to 1.5, so they meet at the single value 0.5. The slanted miss has x from -0.5 to 0.5
    // but z from 4.5 to 5.5. From inside, the entry value is negative and the exit value is
    // returned.
    const RayCase cases[] = {
        {"from the front", {{0, 0, -5}, {0, 0, 1}}, 4.5f},
        {"longer direction scales t", {{0, 0, -5}, {0, 0, 2}}, 2.25f},
        {"from inside leaves at the far face", {{0, 0, 0}, {0, 0, 1}}, 0.5f},
        {"parallel to a face, outside", {{-5, 0.6f, 0}, {1, 0, 0}}, std::nullopt},
        {"parallel on the face counts", {{-5, 0.5f, 0}, {1, 0, 0}}, 4.5f},
        {"below the parallel threshold", {{-5, 0.6f, 0}, {1, 1e-9f, 0}}, std::nullopt},
        {"touching an edge (tmin = tmax)", {{0, 1, 0.5f}, {1, -1, 0}}, 0.5f},
        {"box behind the origin", {{0, 0, 5}, {0, 0, 1}}, std::nullopt},
        {"passing beside", {{2, 2, -5}, {0, 0, 1}}, std::nullopt},
        {"slanted miss", {{0, 0, -5}, {1, 0, 1}}, std::nullopt},
        // A NaN slab parameter is ignored by the minimum and maximum.
        {"NaN origin component", {{kNaN, 0, -5}, {1, 0, 1}}, 4.5f},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ray_aabb(c.ray.origin, c.ray.direction, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), c.t);
    }
}

TEST(RayHalfUnitSphere, CentredSphere) {
    // The grazing ray meets the sphere in one point at z = 0, hence t = 5. From the centre the
    // nearer root is -0.5, so the farther one counts.
    const RayCase cases[] = {
        {"from the front", {{0, 0, -5}, {0, 0, 1}}, 4.5f},
        {"from inside leaves the sphere", {{0, 0, 0}, {0, 0, 1}}, 0.5f},
        {"grazing", {{0.5f, 0, -5}, {0, 0, 1}}, 5.0f},
        {"passing beside", {{0.6f, 0, -5}, {0, 0, 1}}, std::nullopt},
        {"sphere behind the origin", {{0, 0, 5}, {0, 0, 1}}, std::nullopt},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ray_half_unit_sphere(c.ray.origin, c.ray.direction), c.t);
    }
}

TEST(LocalRay, ScaledShapesKeepTheWorldParameter) {
    const Ray box_ray = local_ray(trs_matrix(Trs{{}, {}, {2, 1, 1}}), {{-5, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(ray_aabb(box_ray.origin, box_ray.direction, Aabb::unit().min, Aabb::unit().max), 4.0f);
    const Ray sphere_ray = local_ray(trs_matrix(Trs{{}, {}, {4, 4, 4}}), {{0, 0, -5}, {0, 0, 1}});
    EXPECT_EQ(ray_half_unit_sphere(sphere_ray.origin, sphere_ray.direction), 3.0f);
    // Turned and moved: the cube at (10, 0, 0), turned 45° about y, is met at
    // its edge, half a diagonal before its centre.
    const Ray turned = local_ray(trs_matrix(Trs{{10, 0, 0}, {0, 45, 0}, {1, 1, 1}}), {{0, 0, 0}, {1, 0, 0}});
    const auto t = ray_aabb(turned.origin, turned.direction, Aabb::unit().min, Aabb::unit().max);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(*t, 10.0f - 0.70710677f, 1e-5f);
}

TEST(TotalOrder, NegativeZeroComesFirst) {
    struct Case {
        float a, b;
        bool less;
    };
    // Plain < calls both zeros equal and is false for every comparison with NaN. Here each pair
    // has a fixed place, with kNaN after infinity, and equal values are not less.
    const Case cases[] = {
        {-0.0f, 0.0f, true},  {0.0f, -0.0f, false},
        {1.0f, 2.0f, true},   {2.0f, 1.0f, false},
        {-2.0f, -1.0f, true}, {-1.0f, -0.0f, true},
        {3.0f, 3.0f, false},  {std::numeric_limits<float>::infinity(), kNaN, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(total_order_less(c.a, c.b), c.less) << c.a << " < " << c.b;
    }
}

}  // namespace
}  // namespace zerel
