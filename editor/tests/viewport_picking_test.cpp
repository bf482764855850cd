// Entity picking, surface points and the hover pick of the viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/scene/scene.h"
#include "editor/tests/viewport_support.h"
#include "editor/ui/viewport/asset_drop.h"
#include "editor/ui/viewport/picking.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {
namespace {

using testing::cubes_at;
using zerel::testing::object_by_id;

// World matrices are computed from the scene on each call, so a changed transform, parent or scale
// takes effect in the very next pick.
std::optional<PickHit> pick(const Scene& scene, Vec3 origin, Vec3 direction) {
    return pick_entity(scene, scene.world_matrices(), Ray{origin, direction});
}

// Each row edits a fresh pair of unit cubes and fires one ray. A cube reaches 0.5 from its centre,
// so from z = 5 the first cube is hit at 5 - 0.5 = 4.5 and the second, whose front face is at z =
// -2.5, at 7.5. An expected t of 7.5 with id 2 therefore means that the ray went straight through
// entity 1.
TEST(ViewportPicking, NearestPickableShape) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;  // over cube 1 at the origin and cube 2 at z = -3
        Vec3 origin, direction;
        // Empty means that the ray must hit nothing; t is not compared in that case.
        std::optional<uint32_t> id;
        // Distance along the ray, in world units because the directions in the table have length
        // 1.
        float t;
    };
    const Case cases[] = {
        {"front face", [](Scene&) {}, {0, 0, 5}, {0, 0, -1}, 1u, 4.5f},
        {"inside the cube leaves through its face", [](Scene&) {}, {0, 0, 0}, {1, 0, 0}, 1u, 0.5f},
        {"inside a sphere",
         [](Scene& s) { object_by_id(s, 1).primitive = PrimitiveKind::Sphere; },
         {0, 0, 0},
         {0, 1, 0},
         1u,
         0.5f},
        {"mesh box from its bounds",
         [](Scene& s) {
             object_by_id(s, 1).primitive = PrimitiveKind::Mesh;
             // The box comes from the bounds stored in the reference: its front face is at z = 2,
             // so t is 5 - 2 = 3. No mesh file has to be loaded for this.
             object_by_id(s, 1).mesh = MeshRef{"m.zerelasset", 0, 12, {-2, -2, -2}, {2, 2, 2}};
         },
         {0, 0, 5},
         {0, 0, -1},
         1u,
         3.0f},
        {"mesh without a reference is transparent",
         [](Scene& s) { object_by_id(s, 1).primitive = PrimitiveKind::Mesh; },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"empty is transparent",
         [](Scene& s) { object_by_id(s, 1).primitive = PrimitiveKind::Empty; },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"decal is transparent",
         [](Scene& s) { object_by_id(s, 1).decal = Decal{}; },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"locked is transparent",
         [](Scene& s) { object_by_id(s, 1).locked = true; },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"collision-only is transparent",
         [](Scene& s) { object_by_id(s, 1).collision_only = true; },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"hidden through its parent",
         [](Scene& s) {
             // The parent is appended before entity 1 is looked up, so growing the list cannot
             // invalidate that lookup. Entity 1 keeps its own visible flag, which leaves the
             // parent link as the only thing that hides it.
             Object& parent = s.objects.emplace_back();
             parent.id = 9;
             parent.primitive = PrimitiveKind::Empty;
             parent.visible = false;
             object_by_id(s, 1).parent = 9u;
         },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"zero scale is a miss, never a hit at NaN",
         [](Scene& s) {
             // A zero scale flattens the cube to a point and its matrix has no inverse. A NaN
             // distance would compare false with everything and could upset the nearest-hit
             // choice, so the ray has to carry on to cube 2.
             object_by_id(s, 1).transform.scale = {0, 0, 0};
         },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"instances only: the base is skipped",
         [](Scene& s) {
             // The instance covers x from 2.5 to 3.5 and the ray runs along x = 0, so only the
             // undrawn base lies in its way. Skipping that base leaves cube 2.
             object_by_id(s, 1).draw_base = false;
             object_by_id(s, 1).instances.push_back(Instance{{3, 0, 0}, {0, 0, 0}, {1, 1, 1}});
         },
         {0, 0, 5},
         {0, 0, -1},
         2u,
         7.5f},
        {"an instance reports its entity",
         [](Scene& s) {
             object_by_id(s, 1).draw_base = false;
             // The instance stands beside cube 2, with its front face at z = -2.5, so t is 5 + 2.5
             // = 7.5. The id must be that of the owning entity, since the hit carries no other
             // identity here.
             object_by_id(s, 1).instances.push_back(Instance{{3, 0, -3}, {0, 0, 0}, {1, 1, 1}});
         },
         {3, 0, 5},
         {0, 0, -1},
         1u,
         7.5f},
        {"no instances: the base counts even when not drawn",
         [](Scene& s) { object_by_id(s, 1).draw_base = false; },
         {0, 0, 5},
         {0, 0, -1},
         1u,
         4.5f},
        {"equal t: the earlier entity",
         [](Scene& s) {
             // Both cubes now coincide and give t = 4.5. Keeping the earlier one makes the result
             // stable, which a comparison that also accepts equal distances would break.
             object_by_id(s, 2).transform.position = {0, 0, 0};
         },
         {0, 0, 5},
         {0, 0, -1},
         1u,
         4.5f},
        {"nothing", [](Scene&) {}, {10, 0, 5}, {0, 0, -1}, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = cubes_at({{0, 0, 0}, {0, 0, -3}});
        c.setup(scene);
        const std::optional<PickHit> hit = pick(scene, c.origin, c.direction);
        // A mismatch ends the whole test, because the lines below dereference both optionals.
        ASSERT_EQ(hit.has_value(), c.id.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->id, *c.id);
        EXPECT_NEAR(hit->t, c.t, 1e-5f);
    }
}

// The cube is centred at y = 0.5, so it rests on the ground at y = 0 and its top is at y = 1.
// Hitting the cube and hitting the ground thus give different points for the same ray.
TEST(ViewportPicking, SurfaceUnderRay) {
    Scene scene = cubes_at({{0, 0.5f, 0}});
    scene.ground = {true, 0.0f};
    // The table stores pointers to these sets, so they must outlive it.
    const std::unordered_set<uint32_t> none, skip_cube{1};
    struct Case {
        const char* name;
        Ray ray;
        bool ground;
        const std::unordered_set<uint32_t>* skip;
        std::optional<Vec3> point;
    };
    // The almost level ray would meet the ground only after 5 / 1e-6 = 5,000,000 units, and the
    // last row after 10000. Both must count as no surface, whereas the ground 5 units below is
    // accepted.
    const Case cases[] = {
        {"top of the cube", {{0, 5, 0}, {0, -1, 0}}, true, &none, Vec3{0, 1, 0}},
        {"skipped cube: the ground", {{0, 5, 0}, {0, -1, 0}}, true, &skip_cube, Vec3{0, 0, 0}},
        {"ground disabled", {{3, 5, 0}, {0, -1, 0}}, false, &none, std::nullopt},
        {"nearly parallel to the ground", {{3, 5, 0}, {1, -1e-6f, 0}}, true, &none, std::nullopt},
        {"ground behind the origin", {{3, 5, 0}, {0, 1, 0}}, true, &none, std::nullopt},
        {"ground 10000 m away", {{0, 10000, 0}, {0, -1, 0}}, true, &skip_cube, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is shared by the rows, so the flag is written for each one and no row inherits
        // it from the row before.
        scene.ground.enabled = c.ground;
        const std::optional<Vec3> point = surface_under_ray(scene, c.ray, *c.skip);
        ASSERT_EQ(point.has_value(), c.point.has_value());
        if (point) {
            EXPECT_EQ(*point, *c.point);
        }
    }
}

// One HoverState is carried through all the steps, so their order matters: each call is judged
// against the key left by the call before it.
TEST(ViewportPicking, HoverPickIsReusedUntilItsKeyChanges) {
    Scene scene = cubes_at({{0, 0, 0}});
    scene.ground = {true, -1.0f};
    OrbitCamera camera = testing::front_camera();
    HoverState hover;
    HoverInput input{Vec2{400, 300}, true, false, false, 1, 1};
    // True means that the pick was computed in this call, false that it was not.
    EXPECT_TRUE(update_hover_pick(hover, scene, camera, testing::kViewport, input));
    EXPECT_EQ(hover.entity, 1u);
    EXPECT_FALSE(update_hover_pick(hover, scene, camera, testing::kViewport, input));  // same key
    // A republished live edit moves the cube away: the snapshot version changes the key.
    scene.objects[0].transform.position = {50, 0, 0};
    input.snapshot_version = 2;
    EXPECT_TRUE(update_hover_pick(hover, scene, camera, testing::kViewport, input));
    EXPECT_FALSE(hover.entity);
    // Moving the camera without moving the pointer recomputes.
    camera.pitch = 0.5f;
    // Only the pitch differs from the previous call, so a true result shows that the camera is
    // part of the key.
    EXPECT_TRUE(update_hover_pick(hover, scene, camera, testing::kViewport, input));
    ASSERT_TRUE(hover.point);
    EXPECT_NEAR(hover.point->y, -1.0f, 1e-4f);  // the ground under the pointer
    // Sky with the ground disabled keeps the last point but no entity.
    const Vec3 last = *hover.point;
    scene.ground.enabled = false;
    camera.pitch = -0.5f;
    EXPECT_TRUE(update_hover_pick(hover, scene, camera, testing::kViewport, input));
    EXPECT_EQ(*hover.point, last);
    // A hovered handle clears the pick.
    input.gizmo_hovered = true;
    // False here does not mean reuse: the key is dropped as well, so the next pass without a
    // hovered handle has nothing to match and must pick again.
    EXPECT_FALSE(update_hover_pick(hover, scene, camera, testing::kViewport, input));
    EXPECT_FALSE(hover.key);
}

TEST(ViewportAssetDrop, KindsAndPlacement) {
    Scene scene = cubes_at({{0, 0, 0}, {0, 0, -600}});
    object_by_id(scene, 1).decal = Decal{};  // decals take textures but not placements
    // Without the ground, a ray that misses the cubes has no surface at all, which forces the
    // fallback to the camera target.
    scene.ground.enabled = false;
    OrbitCamera camera = testing::front_camera();
    // An unusual position that lies on none of the rays, so a fallback cannot be mistaken for a
    // surface point.
    camera.target = {7, 8, 9};
    // This ray equals far_away. The asset kind alone makes the difference: an image or sound stops
    // at the decal, a model passes through it.
    const Ray at_cube{{0, 0, 10}, {0, 0, -1}};
    const Ray at_sky{{0, 0, 10}, {0, 1, 0}};
    const Ray far_away{{0, 0, 10}, {0, 0, -1}};  // the decal is skipped: the next cube is 609.5 m away
    struct Case {
        const char* name;
        AssetKind kind;
        Ray ray;
        DropAction action;
        std::optional<uint32_t> entity;
        Vec3 position;
    };
    // Textures and sounds need an entity and report NoEntity without one. Models and prefabs can
    // always be placed, at the camera target if no near surface is found. The remaining kinds
    // leave entity and position at their defaults.
    const Case cases[] = {
        {"texture onto an entity (a decal)", AssetKind::Image, at_cube, DropAction::AssignTexture, 1u, {}},
        {"sound onto an entity", AssetKind::Audio, at_cube, DropAction::AssignAudio, 1u, {}},
        {"texture onto the sky", AssetKind::Image, at_sky, DropAction::NoEntity, std::nullopt, {}},
        {"model 500 m or more away: the camera target",
         AssetKind::ModelAsset,
         far_away,
         DropAction::InstantiateModel,
         std::nullopt,
         {7, 8, 9}},
        {"prefab onto nothing: the camera target",
         AssetKind::Prefab,
         at_sky,
         DropAction::InstantiatePrefab,
         std::nullopt,
         {7, 8, 9}},
        {"source model is imported", AssetKind::SourceModel, at_cube, DropAction::Import, std::nullopt, {}},
        {"effect is not droppable", AssetKind::Effect, at_cube, DropAction::Discard, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DropDecision decision = decide_drop(scene, camera, c.ray, c.kind);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.entity, c.entity);
        EXPECT_EQ(decision.position, c.position);
    }
    // A near surface is used as it is.
    object_by_id(scene, 2).transform.position = {0, 0, -20};
    // Cube 2 now has its front face at z = -20 + 0.5 = -19.5, which is 29.5 from the ray origin
    // and so below the 500 m limit.
    const DropDecision near = decide_drop(scene, camera, far_away, AssetKind::ModelAsset);
    EXPECT_NEAR(near.position.z, -19.5f, 1e-4f);
    EXPECT_FALSE(droppable(AssetKind::Scene));
    // A source model counts as droppable although the drop imports it and places nothing.
    EXPECT_TRUE(droppable(AssetKind::SourceModel));
}

}  // namespace
}  // namespace zerel::editor
