// Entity summaries and viewport markers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json/json_writer.h"
#include "core/scene/scene.h"
#include "editor/edit/entity_summary.h"
#include "editor/edit/viewport_markers.h"
#include "editor/tests/edit_test_support.h"

namespace zerel {
namespace {

using testing::object_by_id;

// Compares the summary as text, so a case pins the key order, the nulls and the number format as
// well as the values.
std::string summary_text(const Scene& scene, uint32_t id) {
    return json_to_compact_text(entity_summary_json(scene, id));
}

TEST(EntitySummary, Keys) {
    // 1 a Cube; 2 under a missing parent, hidden, with a switched-off light;
    // 3 an Empty over a visible 4 and a hidden 5; 6 an Empty alone.
    Scene scene = testing::scene_with_tree({std::nullopt, 99u, std::nullopt, 3u, 3u, std::nullopt});
    object_by_id(scene, 2).visible = false;
    object_by_id(scene, 2).light = LightSource{};
    object_by_id(scene, 2).light->enabled = false;
    object_by_id(scene, 2).script = "Spin";
    // The mesh brings its own box. With x from 0.1 to 0.2 and the entity at x = 2, the world
    // bounds run from 2.1 to 2.2; the long decimals in the expected text are those floats widened
    // to double.
    object_by_id(scene, 2).mesh = MeshRef{"Models/A.zerelasset", 0, 0, {0.1f, 0, 0}, {0.2f, 1, 1}};
    object_by_id(scene, 2).primitive = PrimitiveKind::Mesh;
    object_by_id(scene, 2).locked = true;
    object_by_id(scene, 3).primitive = PrimitiveKind::Empty;
    object_by_id(scene, 5).visible = false;
    object_by_id(scene, 6).primitive = PrimitiveKind::Empty;
    // JSON has no NaN, so the z bounds are expected as null while x and y stay numbers.
    object_by_id(scene, 6).transform.position = {0, 0, NAN};
    // The missing parent 99 is still reported, but 2 is placed as if it had none. Its light is
    // listed although switched off. Empty 3 takes the box of its visible child 4, at x = 3 + 4 =
    // 7, and hidden 5 at x = 8 does not widen it. Empty 6 has no children and gets a unit box. An
    // unknown id gives only the id back.
    const std::pair<uint32_t, std::string> cases[] = {
        {1,
         R"({"components":[],"id":1,"mesh":null,"name":"Cube 1","parent":null,"primitive":"Cube","script":null,)"
         R"("visible":true,"world_bounds":{"max":[1.5,0.5,0.5],"min":[0.5,-0.5,-0.5]}})"},
        {2,
         R"({"components":["light","script","locked"],"id":2,"mesh":"Models/A.zerelasset","name":"Cube 2",)"
         R"("parent":99,"primitive":"Mesh","script":"Spin","visible":false,)"
         R"("world_bounds":{"max":[2.200000047683716,1.0,1.0],"min":[2.1000001430511475,0.0,0.0]}})"},
        {3,
         R"({"components":[],"id":3,"mesh":null,"name":"Cube 3","parent":null,"primitive":"Empty","script":null,)"
         R"("visible":true,"world_bounds":{"max":[7.5,0.5,0.5],"min":[6.5,-0.5,-0.5]}})"},
        {6,
         R"({"components":[],"id":6,"mesh":null,"name":"Cube 6","parent":null,"primitive":"Empty","script":null,)"
         R"("visible":true,"world_bounds":{"max":[0.5,0.5,null],"min":[-0.5,-0.5,null]}})"},
        {42, R"({"id":42})"},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(summary_text(scene, id), expected) << id;
}

TEST(EntitySummary, SharedBoundsAgreeWithTheScene) {
    Scene scene = testing::scene_with_tree({std::nullopt, 1u, 2u, 1u, std::nullopt, 5u});
    object_by_id(scene, 2).visible = false;
    object_by_id(scene, 5).primitive = PrimitiveKind::Empty;
    object_by_id(scene, 6).collision_only = true;
    object_by_id(scene, 1).transform.rotation = {0, 45, 0};
    // One object answers for every entity, so what it shares between calls must not change a
    // result. The scene works out each box separately for comparison.
    EntitySummaries summaries(scene);
    for (const Object& object : scene.objects) {
        const JsonValue summary = summaries.summary(object.id);
        const std::optional<Aabb> box = scene.entity_bounds(object.id);
        const JsonValue* bounds = summary.as_object().find("world_bounds");
        // Stops the test here, since the next lines dereference the pointer.
        ASSERT_NE(bounds, nullptr);
        // The scene's float is widened to double, as the JSON number was, so the two can be
        // compared exactly.
        EXPECT_EQ(bounds->as_object().find("min")->as_array()[0].as_float(), static_cast<double>(box->min.x))
            << object.id;
        EXPECT_EQ(bounds->as_object().find("max")->as_array()[2].as_float(), static_cast<double>(box->max.z))
            << object.id;
    }
}

// Looking down -z from (0, 0, 10) at the origin, 90° vertical field of view,
// on a 200 × 100 rectangle at (100, 50).
OrbitCamera test_camera() { return OrbitCamera{{0, 0, 0}, 0.0f, 0.0f, 10.0f, 90.0f}; }

TEST(ViewportMarkers, SpawnFirstThenVisibleUnlockedEmpties) {
    Scene scene =
        testing::scene_with_tree({std::nullopt, std::nullopt, std::nullopt, 3u, std::nullopt, std::nullopt});
    // Puts all six on one point as Empties, so that what is listed depends on the flags set below
    // and not on position.
    for (Object& object : scene.objects) {
        object.primitive = PrimitiveKind::Empty;
        object.transform.position = {0, 0, 0};
    }
    object_by_id(scene, 1).primitive = PrimitiveKind::Cube;
    object_by_id(scene, 2).locked = true;
    object_by_id(scene, 3).visible = false;                  // hides 4 too
    object_by_id(scene, 6).transform.position = {0, 0, 20};  // behind the camera
    scene.player_spawn = PlayerSpawn{{0, 0, 0}, 0, 0};
    const OrbitCamera camera = test_camera();
    // The two corners are opposite ends of the rectangle, 200 wide and 100 high, so the origin
    // falls on its centre at (200, 100).
    const std::vector<ViewportMarker> markers = entities_in_screen_rect(scene, camera, {100, 50}, {300, 150});
    // Entity 1 is a Cube, 2 is locked, 3 is hidden along with its child 4, and 6 is behind the
    // camera, which leaves 5 after the player spawn.
    const std::vector<ViewportMarker> expected = {{kPlayerSpawnMarker, {200, 100}}, {5, {200, 100}}};
    EXPECT_EQ(markers, expected);

    object_by_id(scene, 2).locked = false;
    object_by_id(scene, 3).visible = true;
    scene.player_spawn.reset();
    // Now 2, 3, 4 and 5 are listed. Entity 1 is still a Cube, 6 is still behind the camera, and
    // there is no spawn.
    EXPECT_EQ(entities_in_screen_rect(scene, camera, {100, 50}, {300, 150}).size(), 4u);
    // A rectangle without width or, on the next line, without height lists nothing.
    EXPECT_TRUE(entities_in_screen_rect(scene, camera, {100, 50}, {100, 150}).empty());
    EXPECT_TRUE(entities_in_screen_rect(scene, camera, {100, 50}, {300, 50}).empty());
}

TEST(ViewportMarkers, TheBoundOfOnePointTwo) {
    const OrbitCamera camera = test_camera();
    // The aspect 2 must match the 200 × 100 rectangle used below, or the computed positions would
    // land elsewhere.
    const Mat4 m = camera.view_projection(2.0f);
    // The world x at depth z = 0 whose normalised x is exactly `ndc`.
    auto world_x_for = [&](float ndc) {
        // The camera looks straight down z, so w is the same for every x at this depth and
        // projecting x = 1 gives the scale. At distance 10 with 90° the half height is 10 and the
        // half width 20, so ndc 1 lies at x = 20.
        const Vec4 unit = m * Vec4{1, 0, 0, 1};
        return ndc * unit.w / (unit.x / 1.0f);
    };
    struct Case {
        float ndc;
        bool listed;
    };
    // 1.0 is the rectangle's edge. 1.19 is outside it and still listed, 1.21 is not.
    for (const Case& c : {Case{1.0f, true}, Case{1.19f, true}, Case{1.21f, false}}) {
        Scene scene = testing::scene_with_cubes(1);
        scene.objects[0].primitive = PrimitiveKind::Empty;
        scene.objects[0].transform.position = {world_x_for(c.ndc), 0, 0};
        const std::vector<ViewportMarker> markers =
            entities_in_screen_rect(scene, camera, {0, 0}, {200, 100});
        EXPECT_EQ(markers.size(), c.listed ? 1u : 0u) << c.ndc;
        if (!markers.empty()) {
            // The centre is at 100 and half the width is 100, so 1.19 gives 219, past the right
            // edge at 200: the point is not clamped to the rectangle.
            EXPECT_NEAR(markers[0].point.x, 100 + c.ndc * 100, 1e-3) << c.ndc;
        }
    }
}

}  // namespace
}  // namespace zerel
