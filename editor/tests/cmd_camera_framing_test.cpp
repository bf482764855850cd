// camera.focus and view.frame_all answer with the camera the viewport's
// framing gives: world boxes with descendants, effective visibility, a
// 0.25 m least radius and a 0.3..900 m distance.
#include <cmath>

#include "editor/command/argument_readers.h"
#include "editor/tests/cmd_scene_support.h"
#include "editor/tests/viewport_support.h"

namespace zerel::command_testing {
namespace {

using editor::testing::cubes_at;

class CameraFramingTest : public CommandFixture {};

// Shapes of the scene of cubes 1..3 at x = 0, 10, 20.
void as_is(Scene&) {}
// The radius would be about 0.0087, so the least radius applies: 0.25 / 0.5 * 1.1 = 0.55.
void tiny_first(Scene& s) { s.objects[0].transform.scale = {0.01f, 0.01f, 0.01f}; }
// The child's position is relative to its parent, so it stands at x = 2 + 4 = 6. The two cubes
// span 1.5 to 6.5: centre 4, size 5 x 1 x 1, diagonal sqrt(27).
void child_under_moved_parent(Scene& s) {
    s.objects[0].transform.position = {2, 0, 0};
    s.objects[1].transform.position = {4, 0, 0};
    s.objects[1].parent = s.objects[0].id;
}
// Its box reaches from x = -2480 to 2520 and swallows the other cubes, so the centre is its own x
// = 20. The distance would be about 9526 without the limit.
void huge_third(Scene& s) { s.objects[2].transform.scale = {5000, 5000, 5000}; }
// The third cube's own flag stays visible; only its parent hides it, which leaves the first cube
// alone in the frame.
void child_of_hidden(Scene& s) {
    s.objects[1].visible = false;
    s.objects[2].parent = s.objects[1].id;
}
void only_empties(Scene& s) {
    for (Object& o : s.objects) o.primitive = PrimitiveKind::Empty;
}

TEST_F(CameraFramingTest, AnswersFollowTheViewportFraming) {
    struct Case {
        const char* name;
        void (*shape)(Scene&);
        const char* command;
        const char* arguments;
        Vec3 target;
        float distance;
    };
    // Half the cube's diagonal, divided by sin(30 degrees) = 0.5 for half the view angle, plus a
    // tenth as margin: about 1.905.
    const float kUnit = std::sqrt(3.0f) / 2.0f / 0.5f * 1.1f;  // a unit cube at 60 degrees
    const Case cases[] = {
        {"unit cube", as_is, "camera.focus", R"({"id": 1})", {0, 0, 0}, kUnit},
        {"tiny cube: least radius 0.25", tiny_first, "camera.focus", R"({"id": 1})", {0, 0, 0}, 0.55f},
        {"child placed under its moved parent",
         child_under_moved_parent,
         "camera.focus",
         R"({"id": 1})",
         {4, 0, 0},
         std::sqrt(27.0f) / 2.0f / 0.5f * 1.1f},
        {"huge scene: at most 900", huge_third, "view.frame_all", "{}", {20, 0, 0}, 900.0f},
        {"frame all skips a hidden parent's child",
         child_of_hidden,
         "view.frame_all",
         "{}",
         {0, 0, 0},
         kUnit},
        {"frame all: nothing drawn leaves the camera",
         only_empties,
         "view.frame_all",
         "{}",
         {7, 7, 7},
         12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = cubes_at({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
        c.shape(scene);
        app->scene = scene;
        app->camera = editor::testing::front_camera(12.0f);
        // Away from every framed centre, so a camera that was left alone can be told from one that
        // was moved.
        app->camera.target = {7, 7, 7};
        app->camera.yaw = 0.4f;
        app->camera.pitch = -0.3f;
        const JsonValue answer = ok(c.command, c.arguments);
        // A missing or non-numeric answer becomes -1, which matches none of the expected values.
        EXPECT_NEAR(json_number(at(answer, "distance")).value_or(-1), c.distance, 1e-3);
        const JsonValue& target = at(answer, "target");
        ASSERT_EQ(target.kind(), JsonValue::Kind::kArray);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(json_number(target.as_array()[axis]).value_or(-1), (&c.target.x)[axis], 1e-4);
        // Framing changes the target and the distance only; the uncommon angles set above would
        // reveal a reset.
        EXPECT_EQ(app->camera.yaw, 0.4f);
        EXPECT_EQ(app->camera.pitch, -0.3f);
        EXPECT_EQ(app->camera.fov_degrees, 60.0f);
    }
}

}  // namespace
}  // namespace zerel::command_testing
