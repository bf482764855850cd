// World matrices, bounds, flattening and ray picking over a scene.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/scene/transform_math.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::object_by_id;
using testing::scene_with_cubes;

// Checks the geometry a scene derives from parents, transforms and instances: world matrices,
// bounding boxes, flattening, and the object a ray hits. The tests build small scenes, change
// their objects, and compare with values that can be worked out by hand from a unit cube reaching
// 0.5 from its centre. expect_box compares both corners axis by axis and names the axis that
// failed. A tolerance of 0 asks for exact equality, which fits boxes that are moved but not
// turned.
void expect_box(const Aabb& box, Vec3 min, Vec3 max, float tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], min[i], tolerance) << what << " min " << i;
        EXPECT_NEAR(box.max[i], max[i], tolerance) << what << " max " << i;
    }
}

TEST(SceneGeometry, AncestorsDescendantsAndWorldMatrices) {
    Scene scene = scene_with_cubes(5);
    object_by_id(scene, 2).parent = 1;
    object_by_id(scene, 3).parent = 2;
    object_by_id(scene, 4).parent = 1;
    object_by_id(scene, 1).transform.position = {1, 0, 0};
    object_by_id(scene, 2).transform.position = {0, 2, 0};
    // Ancestors run from the nearest parent up to the root.
    EXPECT_EQ(scene.ancestors(3), (std::vector<uint32_t>{2, 1}));
    // The given ids come first in their own order, then the descendants not yet listed: 3 through
    // 2, and 4 through 1. The unknown id 77 is dropped.
    const uint32_t ids[] = {2, 1, 77};
    EXPECT_EQ(scene.with_descendants(ids), (std::vector<uint32_t>{2, 1, 3, 4}));
    const uint32_t missing[] = {77};
    EXPECT_TRUE(scene.with_descendants(missing).empty());

    const std::vector<WorldEntry> world = scene.world_matrices();
    for (uint32_t id = 1; id <= 5; ++id) {
        // Entries follow the object list, and ids here run from 1 in list order, so id 3 is at
        // index 2.
        EXPECT_EQ(world[id - 1].matrix, *scene.world_matrix(id)) << id;
    }
    // Cube 3 keeps its starting position of (0, 1, 0), so its centre lands at (1, 0, 0) + (0, 2,
    // 0) + (0, 1, 0) = (1, 3, 0).
    EXPECT_EQ(transform_point(world[2].matrix, {0, 0, 0}), (Vec3{1, 3, 0}));

    // A two-object cycle: the second is treated as the root.
    Scene cycle = scene_with_cubes(2);
    object_by_id(cycle, 1).parent = 2;
    object_by_id(cycle, 2).parent = 1;
    object_by_id(cycle, 1).transform.position = {1, 0, 0};
    const std::vector<WorldEntry> cyclic = cycle.world_matrices();
    EXPECT_EQ(cyclic[1].matrix, transform_matrix(object_by_id(cycle, 2).transform));
    // The walk up from 1 stops at 2 instead of going round the loop, so 1 gets the matrix of 2
    // times its own, parent on the left.
    EXPECT_EQ(cyclic[0].matrix, cyclic[1].matrix * transform_matrix(object_by_id(cycle, 1).transform));
}

TEST(SceneGeometry, ObjectAndEntityBounds) {
    Scene scene = scene_with_cubes(1);
    Object& cube = scene.objects[0];
    cube.transform = {{0, 0, 0}, {0, 45, 0}, {1, 1, 1}};
    // Turned 45 degrees about y, the cube has its corners on the x and z axes at 0.5 * sqrt(2) =
    // 0.7071, while y stays at 0.5.
    expect_box(object_world_bounds(cube, transform_matrix(cube.transform)),
               {-0.70710677f, -0.5f, -0.70710677f}, {0.70710677f, 0.5f, 0.70710677f}, 1e-6f, "turned cube");

    cube.transform = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    cube.draw_base = false;
    // With the base not drawn, the two instances make up the box: x runs from -5 - 0.5 to 5 + 0.5.
    cube.instances = {Instance{{5, 0, 0}}, Instance{{-5, 0, 0}}};
    expect_box(object_world_bounds(cube, Mat4::identity()), {-5.5f, -0.5f, -0.5f}, {5.5f, 0.5f, 0.5f}, 0,
               "instances");
    ObjectShapes shapes(cube);
    // Shapes come one at a time in instance order, and an empty optional ends the walk. The base
    // is skipped, so the first box starts at 5 - 0.5 = 4.5 and not at -0.5.
    EXPECT_EQ(shapes.next()->min.x, 4.5f);
    EXPECT_EQ(shapes.next()->min.x, -5.5f);
    EXPECT_FALSE(shapes.next().has_value());
    cube.instances.clear();
    // With neither base nor instances there is nothing to draw, yet the result is still the unit
    // box, so callers get a usable size.
    expect_box(object_world_bounds(cube, Mat4::identity()), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0,
               "no base");

    Scene group = empty_scene();
    (void)group.add_empty("E");
    (void)group.add_object(PrimitiveKind::Cube);
    group.objects[1].parent = 1;
    group.objects[1].transform.position = {4, 0, 0};
    // The empty at the origin adds nothing while a visible child exists, so x runs from 4 - 0.5 to
    // 4 + 0.5.
    expect_box(*group.entity_bounds(1), {3.5f, -0.5f, -0.5f}, {4.5f, 0.5f, 0.5f}, 0, "visible child");
    group.objects[1].visible = false;
    // With no visible shape left, the hidden child counts after all, and so does a unit box for
    // the empty itself, which pulls the minimum to -0.5.
    expect_box(*group.entity_bounds(1), {-0.5f, -0.5f, -0.5f}, {4.5f, 0.5f, 0.5f}, 0, "hidden child");
    EXPECT_FALSE(group.entity_bounds(9).has_value());
    // Several at once, repeats and missing ids included, as each alone.
    const uint32_t ids[] = {1, 9, 2, 1};
    const std::vector<std::optional<Aabb>> all = group.entity_bounds(ids);
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], group.entity_bounds(ids[i])) << ids[i];
}

TEST(SceneGeometry, Flattening) {
    Scene flat = scene_with_cubes(2);
    flat.objects[1].generated = GeneratedTag{1, "k", 0};
    const FlattenedScene same = flat.flattened();
    EXPECT_FALSE(same.is_copy());
    // Without parents the result refers to the source scene itself, so it must not outlive it. A
    // generated tag alone does not force a copy.
    EXPECT_EQ(&same.scene(), &flat);

    Scene tree = scene_with_cubes(3);
    object_by_id(tree, 1).visible = false;
    object_by_id(tree, 1).transform.position = {1, 0, 0};
    object_by_id(tree, 2).parent = 1;
    // Parent 42 does not exist, so cube 3 is treated as a root and keeps its transform.
    object_by_id(tree, 3).parent = 42;
    object_by_id(tree, 3).generated = GeneratedTag{1, "k", 0};
    const FlattenedScene flattened = tree.flattened();
    ASSERT_TRUE(flattened.is_copy());
    const Scene& result = flattened.scene();
    EXPECT_FALSE(result.objects[1].parent.has_value());
    // The link to the hidden parent is gone in the copy, so its effect is written into the child:
    // hidden, and placed at (1, 0, 0) + (0, 1, 0).
    EXPECT_FALSE(result.objects[1].visible);
    EXPECT_EQ(result.objects[1].transform.position, (Vec3{1, 1, 0}));
    EXPECT_EQ(result.objects[2].transform, object_by_id(tree, 3).transform);
    EXPECT_FALSE(result.objects[2].generated.has_value());
    EXPECT_TRUE(object_by_id(tree, 3).generated.has_value());
}

TEST(ScenePick, ShapesVisibilityAndOrder) {
    struct Case {
        std::string name;
        std::function<void(Scene&)> setup;
        Vec3 origin, direction;
        std::optional<uint32_t> picked;
    };
    auto at_origin = [](Scene& s) { s.objects[0].transform.position = {0, 0, 0}; };
    // The cube spans -0.5 to 0.5, so a parallel ray at y 0.6 misses, while one at 0.5 runs along
    // the face and counts as a hit. A cube behind the ray's origin is not picked.
    const Case cases[] = {
        {"front", at_origin, {0, 0, -5}, {0, 0, 1}, 1},
        {"parallel outside", at_origin, {-5, 0.6f, 0}, {1, 0, 0}, std::nullopt},
        {"parallel on the face", at_origin, {-5, 0.5f, 0}, {1, 0, 0}, 1},
        {"behind", at_origin, {0, 0, 5}, {0, 0, 1}, std::nullopt},
        {"hidden",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].visible = false;
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"hidden parent",
         [&](Scene& s) {
             at_origin(s);
             (void)s.add_empty("P");
             s.objects[1].visible = false;
             // The cube's own flag stays visible; a hidden parent is enough to keep it from being
             // picked.
             s.objects[0].parent = 2;
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"collision only",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].collision_only = true;
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"empty",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].primitive = PrimitiveKind::Empty;
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"mesh without reference",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].primitive = PrimitiveKind::Mesh;
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"instance only",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].draw_base = false;
             // A hit on an instance reports the id of the object that owns it.
             s.objects[0].instances = {Instance{{3, 0, 0}}};
         },
         {3, 0, -5},
         {0, 0, 1},
         1},
        {"base not drawn",
         [&](Scene& s) {
             at_origin(s);
             s.objects[0].draw_base = false;
             s.objects[0].instances = {Instance{{3, 0, 0}}};
         },
         {0, 0, -5},
         {0, 0, 1},
         std::nullopt},
        {"tie keeps the earlier",
         [&](Scene& s) {
             at_origin(s);
             (void)s.add_object(PrimitiveKind::Cube);
             // Both cubes are entered at t 4.5, so list order decides.
             s.objects[1].transform.position = {0, 0, 0};
         },
         {0, 0, -5},
         {0, 0, 1},
         1},
        {"nearer later object",
         [&](Scene& s) {
             at_origin(s);
             (void)s.add_object(PrimitiveKind::Sphere);
             // The sphere is entered at z -2.5, which gives t 2.5 against 4.5 for the cube, so
             // distance goes before list order.
             s.objects[1].transform.position = {0, 0, -2};
         },
         {0, 0, -5},
         {0, 0, 1},
         2},
    };
    for (const Case& c : cases) {
        // A new scene per case, since the setups add, hide and parent objects.
        Scene scene = scene_with_cubes(1);
        c.setup(scene);
        EXPECT_EQ(scene.pick(c.origin, c.direction), c.picked) << c.name;
    }
    EXPECT_EQ(empty_scene().pick({0, 0, 0}, {0, 0, 1}), std::nullopt);
}

TEST(ScenePick, RayParameters) {
    Scene scene = scene_with_cubes(1);
    Object& cube = scene.objects[0];
    cube.transform.position = {0, 0, 0};
    struct Case {
        std::string name;
        PrimitiveKind primitive;
        Vec3 scale;
        Vec3 origin, direction;
        float t;
    };
    // t counts lengths of the direction vector as given: 4.5 units along (0, 0, 2) make 2.25. A
    // ray from inside reports where it leaves. Scale 2 gives the wide cube a half width of 1, so 5
    // - 1 = 4; scale 4 gives the sphere a radius of 2, so 5 - 2 = 3.
    const Case cases[] = {
        {"unit cube", PrimitiveKind::Cube, {1, 1, 1}, {0, 0, -5}, {0, 0, 1}, 4.5f},
        {"long direction", PrimitiveKind::Cube, {1, 1, 1}, {0, 0, -5}, {0, 0, 2}, 2.25f},
        {"from inside", PrimitiveKind::Cube, {1, 1, 1}, {0, 0, 0}, {0, 0, 1}, 0.5f},
        {"wide cube", PrimitiveKind::Cube, {2, 1, 1}, {-5, 0, 0}, {1, 0, 0}, 4.0f},
        {"big sphere", PrimitiveKind::Sphere, {4, 4, 4}, {0, 0, -5}, {0, 0, 1}, 3.0f},
        {"inside sphere", PrimitiveKind::Sphere, {1, 1, 1}, {0, 0, 0}, {0, 0, 1}, 0.5f},
    };
    for (const Case& c : cases) {
        cube.primitive = c.primitive;
        cube.transform.scale = c.scale;
        const auto hit = ray_hit_shape(cube, transform_matrix(cube.transform), c.origin, c.direction);
        ASSERT_TRUE(hit.has_value()) << c.name;
        EXPECT_EQ(hit->id, 1u);
        EXPECT_NEAR(hit->t, c.t, 1e-6f) << c.name;
    }
}

}  // namespace
}  // namespace zerel
