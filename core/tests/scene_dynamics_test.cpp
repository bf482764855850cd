// The built-in dynamics: falls, rests and bounces, serial and pooled walks.
#include <gtest/gtest.h>

#include "core/tests/scene_test_support.h"
#include "core/thread/worker_pool.h"

namespace zerel {
namespace {

constexpr float kFrameStep = 1.0f / 60.0f;

// The numbers show the order of a step: gravity changes the velocity first, and the new velocity
// moves the object. In free fall vy becomes -9.81 / 60 = -0.1635 and y becomes 5 - 0.1635 / 60 =
// 4.997275. In the bounce vy reaches -5.1635 and returns as 0.35 times that, 1.807225; the slow
// fall at -0.2635 stops instead.
TEST(StepDynamic, FallRestAndBounce) {
    struct Case {
        std::string name;
        PrimitiveKind primitive;
        Vec3 rotation, scale;
        float y, vy, dt;
        std::optional<float> ground;
        float expected_y, expected_vy;
    };
    // With dt 0 only the resting height is tested. A unit cube turned by 45 degrees reaches 0.5 *
    // (cos 45 + sin 45) = 0.7071 below its centre, a scale of -2 counts as 2, and an Empty rests
    // on its origin. A Mesh without a reference rests like a unit cube.
    const Case cases[] = {
        {"free fall",
         PrimitiveKind::Cube,
         {0, 0, 0},
         {1, 1, 1},
         5,
         0,
         kFrameStep,
         std::nullopt,
         4.997275f,
         -0.1635f},
        {"bounce", PrimitiveKind::Cube, {0, 0, 0}, {1, 1, 1}, 0.4f, -5, kFrameStep, 0.0f, 0.5f, 1.807225f},
        {"slow stop", PrimitiveKind::Cube, {0, 0, 0}, {1, 1, 1}, 0.4f, -0.1f, kFrameStep, 0.0f, 0.5f, 0.0f},
        {"moving up below", PrimitiveKind::Cube, {0, 0, 0}, {1, 1, 1}, -1, 2, kFrameStep, 0.0f, 0.5f, 0.0f},
        {"standing, dt 0", PrimitiveKind::Cube, {0, 0, 0}, {1, 1, 1}, 2.5f, 0, 0, 2.0f, 2.5f, 0.0f},
        {"standing, one step",
         PrimitiveKind::Cube,
         {0, 0, 0},
         {1, 1, 1},
         2.5f,
         0,
         kFrameStep,
         2.0f,
         2.5f,
         0.0f},
        {"turned cube", PrimitiveKind::Cube, {0, 0, 45}, {1, 1, 1}, 0, 0, 0, 0.0f, 0.70710677f, 0.0f},
        {"mirrored cube", PrimitiveKind::Cube, {0, 0, 0}, {1, -2, 1}, 0, 0, 0, 0.0f, 1.0f, 0.0f},
        {"turned sphere", PrimitiveKind::Sphere, {0, 0, 90}, {2, 1, 1}, 0, 0, 0, 0.0f, 1.0f, 0.0f},
        {"empty", PrimitiveKind::Empty, {0, 0, 0}, {1, 1, 1}, -3, 0, 0, 0.0f, 0.0f, 0.0f},
        {"mesh without reference", PrimitiveKind::Mesh, {0, 0, 0}, {1, 1, 1}, 0, 0, 0, 0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        Object object = testing::scene_with_cubes(1).objects[0];
        object.primitive = c.primitive;
        object.transform = {{3, c.y, 4}, c.rotation, c.scale};
        object.velocity = {1, c.vy, 2};
        step_dynamic(object, c.dt, c.ground);
        EXPECT_NEAR(object.transform.position[1], c.expected_y, 1e-6f) << c.name;
        EXPECT_NEAR(object.velocity[1], c.expected_vy, 1e-6f) << c.name;
        EXPECT_EQ(object.velocity[0], 1.0f) << c.name;
        // Sideways motion is plain velocity times dt and is not damped by touching the ground, so
        // exact equality holds even in the bounce row.
        EXPECT_EQ(object.transform.position[0], 3.0f + c.dt * 1.0f) << c.name;
    }
}

TEST(StepDynamic, MeshRestsOnItsReferenceBox) {
    Object mesh = testing::scene_with_cubes(1).objects[0];
    mesh.primitive = PrimitiveKind::Mesh;
    mesh.mesh = MeshRef{"Models/m.zerelasset", 0, 1, {-1, -2, -1}, {1, 3, 1}};
    // The box spans -2 to 3 in height. Upright, its bottom is 2 below the origin; rolled by 180
    // degrees, the former top is the lowest point, 3 below. The origin therefore rests at 12 and
    // then at 13.
    for (auto [roll, rest] : {std::pair{0.0f, 2.0f}, std::pair{180.0f, 3.0f}}) {
        mesh.transform = {{0, 0, 0}, {0, 0, roll}, {1, 1, 1}};
        mesh.velocity = {0, 0, 0};
        step_dynamic(mesh, 0, 10.0f);
        EXPECT_NEAR(mesh.transform.position[1], 10.0f + rest, 1e-5f) << roll;
    }
}

// A scene of `count` dynamic spheres spread over heights, some of them Meshes.
Scene falling(int count) {
    Scene scene = empty_scene();
    for (int i = 0; i < count; ++i) {
        (void)scene.add_object(i % 7 == 0 ? PrimitiveKind::Mesh : PrimitiveKind::Sphere);
        Object& o = scene.objects.back();
        // Objects 0, 5, 10 and so on stay still, so a walk also meets objects it must not move.
        o.dynamic = i % 5 != 0;
        o.transform.position = {static_cast<float>(i % 13), 0.5f + static_cast<float>(i % 11), 0};
        // Everything derives from the index, so two calls with the same count give equal scenes,
        // which the comparison of the walks relies on.
        o.transform.rotation = {static_cast<float>(i * 7 % 90), 0, static_cast<float>(i * 3 % 45)};
    }
    return scene;
}

TEST(StepDynamics, PooledWalksMatchTheSerialWalk) {
    for (int count : {127, 128, 1000}) {
        Scene serial = falling(count);
        for (int step = 0; step < 120; ++step) {
            for (Object& o : serial.objects) {
                // The reference walk has its ground at 0.0f, so it matches only while the ground
                // of empty_scene is enabled at that height.
                if (o.dynamic) step_dynamic(o, kFrameStep, 0.0f);
            }
        }
        for (uint64_t workers : {1, 2, 8}) {
            // A new pool for each run keeps the counter below limited to that run.
            auto pool = build_worker_pool(workers).value();
            Scene pooled = falling(count);
            for (int step = 0; step < 120; ++step) pooled.step_dynamics(kFrameStep, *pool);
            // Exact equality with no tolerance: splitting the work must not change a single float,
            // whatever the number of workers.
            EXPECT_EQ(pooled, serial) << count << " objects, " << workers << " workers";
            // The counter grows by the full object count in each step, including objects that are
            // not dynamic: 127 objects over 120 steps give 15240.
            EXPECT_EQ(pool->counter().load(), 120u * static_cast<uint64_t>(count));
        }
    }
}

TEST(StepDynamics, DisabledGroundLetsObjectsFall) {
    auto pool = build_worker_pool(1).value();
    Scene scene = falling(3);
    scene.ground.enabled = false;
    // Hidden objects still have to fall. This one starts at 1.5 and drops about 4.99 in 60 steps,
    // ending near -3.49, well past the limit checked below.
    scene.objects[1].visible = false;
    for (int step = 0; step < 60; ++step) scene.step_dynamics(kFrameStep, *pool);
    EXPECT_LT(scene.objects[1].transform.position[1], -2.0f);
    EXPECT_EQ(scene.objects[0].transform.position[1], 0.5f);  // not dynamic
}

}  // namespace
}  // namespace zerel
