// Transform handles: the handle frame, hit tests and the drag rules.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scene/scene.h"
#include "editor/tests/viewport_support.h"
#include "editor/ui/viewport/gizmo.h"
#include "editor/ui/viewport/gizmo_drag.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {
namespace {

using testing::cubes_at;
using testing::front_camera;
using testing::kViewport;
using testing::orthographic_frame;
using zerel::testing::object_by_id;

std::string part_name(const std::optional<GizmoPart>& part) {
    if (!part) return "none";
    static const char* kKinds[] = {"axis", "plane", "ring", "scale-axis", "scale-uniform"};
    return std::string(kKinds[static_cast<int>(part->kind)]) + " " + std::to_string(part->axis);
}

TEST(ViewportGizmo, HitTestScores) {
    // Move: X arrow (200,200)→(400,200), Y arrow up to (200,0); the skewed Z
    // arrow runs diagonally through the Z square (x 250..300, y 100..150).
    GizmoFrame move = orthographic_frame();
    move.axes[2] = {0.375f, 0.375f, 1.0f};
    // Scale: 10 px axes, so the pivot and the axis segments are close.
    GizmoFrame scale = orthographic_frame(0.05f);
    const GizmoFrame plain = orthographic_frame();
    const float r = 3.5355339f;   // 5 px along the diagonal's normal
    const float r7 = 4.9497475f;  // 7 px
    struct Case {
        const char* name;
        const GizmoFrame* frame;
        GizmoTool tool;
        Vec2 point;
        std::string expected;
    };
    const Case cases[] = {
        {"exactly 8 px from an arrow hits", &move, GizmoTool::Move, {300, 208}, "axis 0"},
        {"8.01 px from an arrow misses", &move, GizmoTool::Move, {300, 208.01f}, "none"},
        {"inside a square, 5 px from an arrow: the arrow",
         &move,
         GizmoTool::Move,
         {267.5f + r, 132.5f + r},
         "axis 2"},
        {"inside a square, 7 px from an arrow: the square",
         &move,
         GizmoTool::Move,
         {267.5f + r7, 132.5f + r7},
         "plane 2"},
        {"9 px from the pivot, 4 px from an axis: the axis",
         &scale,
         GizmoTool::Scale,
         {208, 204},
         "scale-axis 0"},
        {"3 px from the pivot: the centre", &scale, GizmoTool::Scale, {200, 203}, "scale-uniform 0"},
        {"11 px from the pivot and 9 px from every axis: nothing",
         &scale,
         GizmoTool::Scale,
         {189, 200},
         "none"},
        {"rings seen edge-on through the pivot: the earlier ring",
         &plain,
         GizmoTool::Rotate,
         {200, 200},
         "ring 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(part_name(hit_test_gizmo(*c.frame, c.tool, c.point)), c.expected);
    }
    // The ring about Z faces the eye: a point on its circle at 40 degrees
    // grabs the first vertex of its segment (39.375 degrees).
    const std::optional<GizmoPart> ring =
        hit_test_gizmo(orthographic_frame(), GizmoTool::Rotate, {353.2089f, 71.4425f});
    ASSERT_TRUE(ring);
    EXPECT_EQ(part_name(ring), "ring 2");
    EXPECT_NEAR(ring->grab.x, 0.7730105f, 1e-4f);
    EXPECT_NEAR(ring->grab.y, 0.6343933f, 1e-4f);
}

TEST(ViewportGizmo, FrameFollowsThePrimaryAndKeepsItsScreenSize) {
    Scene scene = cubes_at({{1, 0, 0}, {-2, 0, 0}});
    scene.player_spawn = PlayerSpawn{{0, 0, 3}, 0.5f, 0.0f};
    const std::vector<uint32_t> two{1, 2};
    GizmoContext context{&scene, two, front_camera(), GizmoTool::Move, GizmoSpace::World, false};
    GizmoFrame frame = gizmo_frame(context, kViewport);
    EXPECT_EQ(frame.subject, GizmoSubject::Entity);
    EXPECT_EQ(frame.pivot, (Vec3{-2, 0, 0}));  // the last selected

    // Zooming or changing the field of view keeps the arrow's screen length.
    auto arrow_pixels = [&](const OrbitCamera& camera) {
        context.camera = camera;
        const GizmoFrame f = gizmo_frame(context, kViewport);
        const Vec2 pivot = *project_to_screen(f.view_projection, f.rect, f.pivot);
        return distance(pivot, *project_to_screen(f.view_projection, f.rect, f.pivot + f.axes[1] * f.length));
    };
    const float base = arrow_pixels(front_camera(10.0f));
    // Nearly constant: the pivot is off the view's centre.
    EXPECT_NEAR(arrow_pixels(front_camera(40.0f)), base, 2.0f);
    OrbitCamera wide = front_camera(10.0f);
    wide.fov_degrees = 90.0f;
    EXPECT_NEAR(arrow_pixels(wide), base, 2.0f);

    // The player spawn: all move axes, one vertical ring, no scale handles.
    const std::vector<uint32_t> spawn{kPlayerSpawnMarker};
    context = {&scene, spawn, front_camera(), GizmoTool::Rotate, GizmoSpace::World, false};
    frame = gizmo_frame(context, kViewport);
    EXPECT_EQ(frame.subject, GizmoSubject::PlayerSpawn);
    const Vec2 centre = *project_to_screen(frame.view_projection, frame.rect, frame.pivot);
    // The Y ring seen from the front is a horizontal line through the pivot; the Z ring is not offered.
    const std::array<Vec3, 65> z_ring = gizmo_ring_points(frame, 2);
    const Vec2 on_z_ring = *project_to_screen(frame.view_projection, frame.rect, z_ring[16]);
    EXPECT_FALSE(hit_test_gizmo(frame, GizmoTool::Rotate, on_z_ring));
    EXPECT_EQ(part_name(hit_test_gizmo(frame, GizmoTool::Rotate, centre + Vec2{30, 0})), "ring 1");
    context.tool = GizmoTool::Scale;
    EXPECT_EQ(gizmo_frame(context, kViewport).subject, GizmoSubject::None);
    context.no_handles = true;
    context.tool = GizmoTool::Move;
    EXPECT_EQ(gizmo_frame(context, kViewport).subject, GizmoSubject::None);

    // A child in local space: the axes follow the parent's rotation.
    Scene tree = cubes_at({{0, 0, 0}, {1, 0, 0}});
    object_by_id(tree, 1).transform.rotation = {0, 90, 0};
    object_by_id(tree, 2).parent = 1u;
    const std::vector<uint32_t> child{2};
    context = {&tree, child, front_camera(), GizmoTool::Move, GizmoSpace::Local, false};
    frame = gizmo_frame(context, kViewport);
    EXPECT_NEAR(frame.pivot.z, -1.0f, 1e-5f);
    EXPECT_NEAR(frame.axes[0].z, -1.0f, 1e-5f);
}

TEST(ViewportGizmo, LookingStraightDownHidesTheUprightSquares) {
    Scene scene = cubes_at({{0, 0, 0}});
    const std::vector<uint32_t> one{1};
    OrbitCamera top = front_camera();
    top.pitch = 1.5697963f;
    const GizmoFrame frame =
        gizmo_frame({&scene, one, top, GizmoTool::Move, GizmoSpace::World, false}, kViewport);
    EXPECT_FALSE(gizmo_plane_quad(frame, 0));
    EXPECT_FALSE(gizmo_plane_quad(frame, 2));
    EXPECT_TRUE(gizmo_plane_quad(frame, 1));
    const Vec2 pivot = *project_to_screen(frame.view_projection, frame.rect, frame.pivot);
    EXPECT_FALSE(gizmo_axis_end(frame, pivot, 1));
    // Behind the camera nothing is hit.
    OrbitCamera away = front_camera();
    away.target = {0, 0, 20};
    away.distance = 5;
    away.yaw = 3.14159265f;  // the eye at z 15 looks towards +Z, away from the cube
    const GizmoFrame behind =
        gizmo_frame({&scene, one, away, GizmoTool::Move, GizmoSpace::World, false}, kViewport);
    EXPECT_FALSE(hit_test_gizmo(behind, GizmoTool::Move, {400, 300}));
}

// A drag on cube 1 (or the whole selection) started at the pivot's screen point.
struct DragFixture {
    Scene scene;
    std::vector<uint32_t> selection{1};
    OrbitCamera camera = front_camera();
    GizmoTool tool = GizmoTool::Move;
    GizmoSpace space = GizmoSpace::World;
    SnapSettings snap;

    std::optional<GizmoDrag> begin(GizmoPartKind kind, int axis, Vec2 offset = {}) {
        const GizmoFrame frame = gizmo_frame({&scene, selection, camera, tool, space, false}, kViewport);
        const Vec2 pivot = *project_to_screen(frame.view_projection, frame.rect, frame.pivot);
        Vec3 grab = frame.pivot;
        if (kind == GizmoPartKind::Ring) grab = gizmo_ring_points(frame, axis)[0];
        const Vec2 press = kind == GizmoPartKind::Ring
                               ? *project_to_screen(frame.view_projection, frame.rect, grab)
                               : pivot + offset;
        return begin_gizmo_drag(scene, selection, camera, frame, kind, axis, grab, press);
    }
    bool move_ray(GizmoDrag& drag, Ray ray, bool ctrl, Vec2 pointer = {}) {
        return update_gizmo_drag(drag, scene, snap, DragInput{pointer, ray, ctrl});
    }
};

TEST(ViewportGizmoDrag, MoveAlongXWithSnapping) {
    struct Case {
        const char* name;
        GizmoSpace space;
        bool ctrl;
        float pointer_x;  // where the pointer ray crosses the X axis
        float expected_x;
        const char* readout;
    };
    const Case cases[] = {
        {"world: lands on multiples of the step", GizmoSpace::World, true, 0.4f, 0.5f, "+0.40 m"},
        {"world, smaller move", GizmoSpace::World, true, 0.3f, 0.25f, "+0.15 m"},
        {"local: the offset snaps", GizmoSpace::Local, true, 0.4f, 0.35f, "+0.25 m"},
        {"local, larger move", GizmoSpace::Local, true, 0.65f, 0.6f, "+0.50 m"},
        {"unsnapped", GizmoSpace::World, false, 1.35f, 1.35f, "+1.25 m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragFixture f{cubes_at({{0.1f, 0, 0}})};
        f.space = c.space;
        std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::Axis, 0);
        ASSERT_TRUE(drag);
        ASSERT_TRUE(f.move_ray(*drag, {{c.pointer_x, 0, 10}, {0, 0, -1}}, c.ctrl));
        EXPECT_NEAR(f.scene.objects[0].transform.position.x, c.expected_x, 1e-4f);
        EXPECT_EQ(drag->readout, c.readout);
    }
}

TEST(ViewportGizmoDrag, ParentAndChildMoveOnceAndAChildFollowsThePointer) {
    // Parent 1 rotated and scaled; child 2 under it; 3 elsewhere.
    DragFixture f{cubes_at({{0, 0, 0}, {1, 0, 0}, {5, 0, 0}})};
    object_by_id(f.scene, 1).transform.rotation = {0, 90, 0};
    object_by_id(f.scene, 1).transform.scale = {2, 2, 2};
    object_by_id(f.scene, 2).parent = 1u;
    f.selection = {2};
    std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::Axis, 0);
    ASSERT_TRUE(drag);
    const Vec3 start = f.scene.world_transform(2)->position;
    ASSERT_TRUE(f.move_ray(*drag, {{start.x + 3, 0, 10}, {0, 0, -1}}, false));
    const Vec3 moved = f.scene.world_transform(2)->position;
    EXPECT_NEAR(moved.x, start.x + 3, 1e-4f);
    EXPECT_NEAR(moved.z, start.z, 1e-4f);

    // Both selected: only the parent is an entry.
    f.selection = {1, 2};
    drag = f.begin(GizmoPartKind::Axis, 0);
    ASSERT_TRUE(drag);
    ASSERT_EQ(drag->entries.size(), 1u);
    EXPECT_EQ(drag->entries[0].id, 1u);
    EXPECT_TRUE(drag->excluded.contains(2));
}

TEST(ViewportGizmoDrag, RingAccumulatesAndSnaps) {
    DragFixture f{cubes_at({{0, 0, 0}})};
    f.tool = GizmoTool::Rotate;
    f.camera.pitch = 0.6f;  // the Y ring is not seen edge-on
    std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::Ring, 1);
    ASSERT_TRUE(drag);
    ASSERT_FALSE(drag->edge_on);
    // Rays straight down onto the ring plane at growing angles from +Z.
    for (float degrees : {50.0f, 100.0f, 150.0f, 200.0f}) {
        const float a = degrees * 0.017453292f;
        ASSERT_TRUE(f.move_ray(*drag, {{std::sin(a), 5, std::cos(a)}, {0, -1, 0}}, false));
    }
    EXPECT_EQ(drag->readout, "+200.0°");
    EXPECT_NEAR(f.scene.objects[0].transform.rotation.y, -160.0f, 0.01f);
    EXPECT_EQ(f.scene.objects[0].transform.rotation.x, 0.0f);

    // With Ctrl: 20° snaps to 15°, and (0, 40, 0) turns to (0, 55, 0).
    DragFixture g{cubes_at({{0, 0, 0}})};
    g.tool = GizmoTool::Rotate;
    g.camera.pitch = 0.6f;
    object_by_id(g.scene, 1).transform.rotation = {0, 40, 0};
    drag = g.begin(GizmoPartKind::Ring, 1);
    ASSERT_TRUE(drag);
    const float a = 20.0f * 0.017453292f;
    ASSERT_TRUE(g.move_ray(*drag, {{std::sin(a), 5, std::cos(a)}, {0, -1, 0}}, true));
    EXPECT_EQ(drag->readout, "+15.0°");
    EXPECT_NEAR(g.scene.objects[0].transform.rotation.y, 55.0f, 1e-3f);
}

TEST(ViewportGizmoDrag, ScaleFloorAndUniformFactor) {
    DragFixture f{cubes_at({{0, 0, 0}})};
    f.tool = GizmoTool::Scale;
    std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::ScaleAxis, 0, {60, 0});
    ASSERT_TRUE(drag);
    // Across the pivot the factor turns negative; the scale stops at 0.001.
    ASSERT_TRUE(f.move_ray(*drag, {{-0.5f, 0, 10}, {0, 0, -1}}, false));
    EXPECT_EQ(f.scene.objects[0].transform.scale.x, kMinScale);
    EXPECT_EQ(f.scene.objects[0].transform.scale.y, 1.0f);

    // Grabbed too close to the pivot: no drag.
    EXPECT_FALSE(f.begin(GizmoPartKind::ScaleAxis, 0, {0.5f, 0}));

    DragFixture u{cubes_at({{0, 0, 0}})};
    u.tool = GizmoTool::Scale;
    drag = u.begin(GizmoPartKind::ScaleUniform, 0);
    ASSERT_TRUE(drag);
    const Vec2 start = drag->start_pointer;
    ASSERT_TRUE(u.move_ray(*drag, {}, false, start + Vec2{150, 0}));
    EXPECT_EQ(drag->readout, "×2.72");
    EXPECT_NEAR(u.scene.objects[0].transform.scale.z, 2.7182817f, 1e-4f);
    u.snap.scale_step = 0.5f;
    ASSERT_TRUE(u.move_ray(*drag, {}, true, start + Vec2{150, 0}));
    EXPECT_EQ(drag->readout, "×2.50");
    ASSERT_TRUE(u.move_ray(*drag, {}, true, start + Vec2{-600, 0}));
    EXPECT_EQ(drag->readout, "×0.50");  // at least one step
}

TEST(ViewportGizmoDrag, SurfacePlacementSkipsTheDraggedEntities) {
    // 1 at y 2 with child 2 one metre below it (bottom of the pair at 0.5); 3 a cube on the ground at x 5.
    DragFixture f{cubes_at({{0, 2, 0}, {0, -1, 0}, {5, 0.5f, 0}})};
    object_by_id(f.scene, 2).parent = 1u;
    f.scene.ground = {true, 0.0f};
    f.snap.surface_placement = true;
    f.camera.pitch = 0.8f;
    std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::Plane, 1);
    ASSERT_TRUE(drag);
    EXPECT_NEAR(drag->lift, 1.5f, 1e-5f);
    // Straight down through itself: it lands on the ground, not on itself or its child.
    ASSERT_TRUE(f.move_ray(*drag, {{0, 10, 0}, {0, -1, 0}}, false));
    EXPECT_NEAR(object_by_id(f.scene, 1).transform.position.y, 1.5f, 1e-4f);
    EXPECT_EQ(drag->readout, "on surface · y 0.00 m");
    // Over cube 3: onto its top.
    ASSERT_TRUE(f.move_ray(*drag, {{5, 10, 0}, {0, -1, 0}}, false));
    EXPECT_NEAR(object_by_id(f.scene, 1).transform.position.y, 2.5f, 1e-4f);
    EXPECT_NEAR(object_by_id(f.scene, 1).transform.position.x, 5.0f, 1e-4f);
    // Ground off over empty space: a plain XZ move.
    f.scene.ground.enabled = false;
    ASSERT_TRUE(f.move_ray(*drag, {{-3, 10, 1}, {0, -1, 0}}, false));
    EXPECT_NEAR(object_by_id(f.scene, 1).transform.position.y, 2.0f, 1e-4f);
    EXPECT_NEAR(object_by_id(f.scene, 1).transform.position.x, -3.0f, 1e-3f);
}

TEST(ViewportGizmoDrag, SpawnInASelectionOrbitsAndTurns) {
    DragFixture f{cubes_at({{0, 0, 0}})};
    f.scene.player_spawn = PlayerSpawn{{2, 0, 0}, 0.0f, 0.25f};
    f.selection = {kPlayerSpawnMarker, 1};
    f.tool = GizmoTool::Rotate;
    f.camera.pitch = 0.6f;
    std::optional<GizmoDrag> drag = f.begin(GizmoPartKind::Ring, 1);
    ASSERT_TRUE(drag);
    ASSERT_EQ(drag->entries.size(), 2u);
    const float a = 90.0f * 0.017453292f;
    ASSERT_TRUE(f.move_ray(*drag, {{std::sin(a), 5, std::cos(a)}, {0, -1, 0}}, false));
    EXPECT_NEAR(f.scene.player_spawn->position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(f.scene.player_spawn->position.z, -2.0f, 1e-4f);
    EXPECT_NEAR(f.scene.player_spawn->yaw, 1.5707964f, 1e-4f);
    EXPECT_EQ(f.scene.player_spawn->pitch, 0.25f);
}

TEST(ViewportGizmoDrag, WrapDegrees) {
    const std::pair<float, float> cases[] = {{-180, 180}, {180, 180}, {190, -170},
                                             {-190, 170}, {360, 0},   {45, 45}};
    for (auto [value, expected] : cases) EXPECT_EQ(wrap_degrees(value), expected) << value;
}

}  // namespace
}  // namespace zerel::editor
