// object.arrange through the command layer: align to the primary or the
// selection, distribute, drop onto the surfaces below (stacked entities,
// instances, the ground plane), snap, rotated parents and "Nothing moved".
#include <gtest/gtest.h>

#include "editor/tests/cmd_object_support.h"

namespace zerel::editor {
namespace {

class ArrangeTest : public CommandFixture {
protected:
    Vec3 world(uint32_t id) { return app->scene.world_transform(id)->position; }
};

TEST_F(ArrangeTest, ArgumentsAndErrors) {
    const uint32_t a = add(PrimitiveKind::Cube, "A");
    app->selection = {kPlayerSpawnMarker};
    struct Case {
        std::string_view arguments, expected;
    };
    const Case cases[] = {
        {R"({"action":"align"})", "error: Give ids or select entities"},
        {R"({"action":"align","ids":[50,60]})", "error: No entity among [50, 60]"},
        {R"({"action":"align","ids":[1]})", R"({"moved":[],"revision":0})"},
        {R"({"action":"distribute","ids":[1,50]})", R"({"moved":[],"revision":0})"},
        {R"({"action":"snap_to_grid","ids":[1],"step":0.5})", R"({"moved":[],"revision":0})"},
    };
    for (const Case& c : cases) EXPECT_EQ(run("object.arrange", c.arguments), c.expected) << c.arguments;
    EXPECT_EQ(last_toast(), "Nothing moved");
    EXPECT_TRUE(app->history.undo.empty());
    (void)a;
}

TEST_F(ArrangeTest, AlignToThePrimaryAndToTheSelection) {
    const uint32_t a = add(PrimitiveKind::Cube, "A", {0.0f, 0.0f, 0.0f});
    const uint32_t b = add(PrimitiveKind::Cube, "B", {4.0f, 2.0f, 0.0f});
    const uint32_t child = add(PrimitiveKind::Cube, "B child", {0.0f, 5.0f, 0.0f}, b);
    // The last id is a child of B: B (its top-level ancestor) is the primary.
    EXPECT_EQ(
        run("object.arrange",
            fmt::format(R"({{"action":"align","axis":"x","mode":"min","ids":[{},{},{}]}})", a, b, child)),
        fmt::format(R"({{"moved":[{}],"revision":1}})", a));
    EXPECT_EQ(world(a).x, 4.0f);
    EXPECT_EQ(world(child), (Vec3{4.0f, 7.0f, 0.0f}));
    // To the selection's bounds: B's subtree reaches 7.5, so only A moves up.
    EXPECT_EQ(run("object.arrange",
                  fmt::format(R"({{"action":"align","mode":"max","to":"selection","ids":[{},{}]}})", a, b)),
              fmt::format(R"({{"moved":[{}],"revision":2}})", a));
    EXPECT_EQ(world(a).y, 7.0f);
    EXPECT_EQ(world(b).y, 2.0f);
}

TEST_F(ArrangeTest, DistributeKeepsTheEnds) {
    const uint32_t a = add(PrimitiveKind::Cube, "A", {0.0f, 0.0f, 0.0f});
    const uint32_t b = add(PrimitiveKind::Cube, "B", {1.0f, 0.0f, 0.0f});
    const uint32_t c = add(PrimitiveKind::Cube, "C", {5.0f, 0.0f, 0.0f});
    EXPECT_EQ(run("object.arrange",
                  fmt::format(R"({{"action":"distribute","axis":"x","ids":[{},{},{}]}})", c, b, a)),
              fmt::format(R"({{"moved":[{}],"revision":1}})", b));
    EXPECT_EQ(world(b).x, 2.5f);
}

TEST_F(ArrangeTest, DropLandsOnTheSurfacesAsTheyStood) {
    app->scene.ground = GroundPlane{true, -1.0f};
    const uint32_t floor = add(PrimitiveKind::Cube, "Floor", {0.0f, 0.0f, 0.0f});  // top at 0.5
    const uint32_t lower = add(PrimitiveKind::Cube, "Lower", {0.0f, 3.0f, 0.0f});
    const uint32_t upper = add(PrimitiveKind::Cube, "Upper", {0.0f, 6.0f, 0.0f});
    const uint32_t hidden = add(PrimitiveKind::Cube, "Hidden", {0.0f, 4.5f, 0.0f});
    app->scene.objects.back().visible = false;
    const uint32_t aside = add(PrimitiveKind::Sphere, "Aside", {20.0f, 4.0f, 0.0f});
    EXPECT_EQ(run("object.arrange",
                  fmt::format(R"({{"action":"drop_to_ground","ids":[{},{},{}]}})", upper, lower, aside)),
              fmt::format(R"({{"moved":[{},{},{}],"revision":1}})", upper, lower, aside));
    // The upper cube lands on the lower one's top before the command (3.5);
    // the lower one drops onto the floor; the sphere reaches the ground plane.
    EXPECT_EQ(world(upper).y, 4.0f);
    EXPECT_EQ(world(lower).y, 1.0f);
    EXPECT_EQ(world(aside).y, -0.5f);
    EXPECT_EQ(world(floor).y, 0.0f);
    (void)hidden;
}

TEST_F(ArrangeTest, DropOntoInstancesAndTheGroundEdges) {
    const uint32_t rack = add(PrimitiveKind::Cube, "Rack", {0.0f, 0.0f, 0.0f});
    Object& base = app->scene.objects.back();
    base.draw_base = false;
    Instance shelf;
    shelf.position = {0.0f, 2.0f, 0.0f};
    base.instances.push_back(shelf);
    const uint32_t box = add(PrimitiveKind::Cube, "Box", {0.0f, 6.0f, 0.0f});
    EXPECT_EQ(run("object.arrange", fmt::format(R"({{"action":"drop_to_ground","ids":[{}]}})", box)),
              fmt::format(R"({{"moved":[{}],"revision":1}})", box));
    EXPECT_EQ(world(box).y, 3.0f);  // on the instance's top at 2.5, not the base's

    const uint32_t far = add(PrimitiveKind::Cube, "Far", {50.0f, 0.0f, 0.0f});
    struct Case {
        GroundPlane ground;
        float expected;
    };
    const Case cases[] = {
        {{false, 0.0f}, 0.0f},      // ground off: stays
        {{true, 1.0f}, 0.0f},       // ground above the top: stays
        {{true, 0.5f}, 1.0f},       // ground exactly at the top: raised onto it
        {{true, -10000.0f}, 1.0f},  // 10,000 or more below: stays
    };
    for (const Case& c : cases) {
        app->scene.ground = c.ground;
        (void)run("object.arrange", fmt::format(R"({{"action":"drop_to_ground","ids":[{}]}})", far));
        EXPECT_EQ(world(far).y, c.expected) << c.ground.height;
    }
    (void)rack;
}

TEST_F(ArrangeTest, SnapAndRotatedParents) {
    const uint32_t a = add(PrimitiveKind::Cube, "A", {0.25f, -0.25f, 1.3f});
    EXPECT_EQ(run("object.arrange", fmt::format(R"({{"action":"snap_to_grid","step":0.5,"ids":[{}]}})", a)),
              fmt::format(R"({{"moved":[{}],"revision":1}})", a));
    EXPECT_EQ(world(a), (Vec3{0.5f, -0.5f, 1.5f}));
    // The default step is the editor's move snap.
    app->snap.move_step = 2.0f;
    EXPECT_EQ(run("object.arrange", fmt::format(R"({{"action":"snap_to_grid","ids":[{}]}})", a)),
              fmt::format(R"({{"moved":[{}],"revision":2}})", a));
    EXPECT_EQ(world(a), (Vec3{0.0f, 0.0f, 2.0f}));

    // A child of a turned and scaled parent moves by the world delta.
    const uint32_t parent = add(PrimitiveKind::Empty, "Parent", {10.0f, 0.0f, 0.0f});
    app->scene.objects.back().transform.rotation = {0.0f, 0.0f, 90.0f};
    app->scene.objects.back().transform.scale = {2.0f, 2.0f, 2.0f};
    const uint32_t child = add(PrimitiveKind::Cube, "Child", {1.0f, 0.0f, 0.0f}, parent);
    const uint32_t target = add(PrimitiveKind::Cube, "Target", {0.0f, 7.0f, 0.0f});
    const Vec3 before = world(child);
    EXPECT_EQ(
        run("object.arrange",
            fmt::format(R"({{"action":"align","axis":"y","mode":"center","ids":[{},{}]}})", child, target)),
        fmt::format(R"({{"moved":[{}],"revision":3}})", child));
    EXPECT_NEAR(world(child).y, 7.0f, 1e-4f);
    EXPECT_NEAR(world(child).x, before.x, 1e-4f);
}

}  // namespace
}  // namespace zerel::editor
