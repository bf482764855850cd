// Entity ids and hierarchy edits.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scene/transform_math.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;
using testing::object_by_id;
using testing::scene_with_cubes;

// Checks how a scene hands out ids and how parenting, removal, grouping and duplication rearrange
// it. Scenes are edited in place and mostly read back through object_by_id, because an edit can
// insert objects and shift list positions. ids_of lists the ids in object order, which shows where
// new objects were put and which ones are gone. Refused edits are checked by their message and,
// where a copy was taken beforehand, by comparing the whole scene with it.
std::vector<uint32_t> ids_of(const Scene& scene) {
    std::vector<uint32_t> ids;
    for (const Object& object : scene.objects) ids.push_back(object.id);
    return ids;
}

// Components are compared as plain numbers, so a rotation has to come out in the same Euler form
// as expected: 180 and -180 would not match.
void expect_near(Vec3 actual, Vec3 expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " axis " << i;
}

TEST(SceneIds, NewObjects) {
    Scene scene = empty_scene();
    EXPECT_EQ(scene.add_object(PrimitiveKind::Cube).value(), 1u);
    EXPECT_EQ(scene.objects[0].name, "Cube 1");
    EXPECT_EQ(scene.objects[0].transform.position, (Vec3{0, 1, 0}));
    EXPECT_EQ(scene.objects[0].material.color, (Float3{0.56f, 0.47f, 0.93f}));
    EXPECT_EQ(scene.objects[0].material.roughness, 0.35f);
    EXPECT_EQ(scene.objects[0].decal_layers, 255);
    EXPECT_TRUE(scene.objects[0].collidable);

    scene.objects[0].id = 3;
    (void)scene.add_object(PrimitiveKind::Sphere);
    scene.objects[1].id = 9;
    (void)scene.add_object(PrimitiveKind::Sphere);
    scene.objects[2].id = 4;
    // The list now holds ids 3, 9 and 4. The new id is the highest plus one, so 10, and neither
    // the count plus one nor the last id plus one.
    EXPECT_EQ(scene.add_object(PrimitiveKind::Empty).value(), 10u);
    EXPECT_EQ(scene.objects.back().name, "Empty 10");
    EXPECT_FALSE(scene.objects.back().collidable);
    EXPECT_EQ(scene.objects.back().transform.position, (Vec3{0, 1, 0}));
    EXPECT_EQ(scene.add_empty("Group").value(), 11u);
    // add_empty starts at the origin, while add_object starts at y 1 even for an empty.
    EXPECT_EQ(scene.objects.back().transform.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(scene.objects.back().name, "Group");

    // The largest u32 is no entity's: the editor's selection names the player spawn with it.
    for (uint32_t largest : {4294967294u, 4294967295u}) {
        // After 4294967294 the next id would be the reserved value, and after 4294967295 it would
        // wrap round to 0, so both must be refused.
        scene.objects[0].id = largest;
        const Scene before = scene;
        EXPECT_EQ(message_of(scene.add_object(PrimitiveKind::Cube)), "Entity IDs exhausted") << largest;
        EXPECT_EQ(message_of(scene.duplicate_entity(9)), "Entity IDs exhausted") << largest;
        EXPECT_EQ(scene, before);
    }
}

TEST(SceneHierarchy, SetParentKeepsTheWorldPose) {
    Scene scene = scene_with_cubes(2);
    Object& parent = object_by_id(scene, 1);
    parent.transform = {{5, 0, 0}, {0, 90, 0}, {1, 1, 1}};
    object_by_id(scene, 2).transform.position = {1, 2, 3};
    // The cube is still a root here, so its local transform is also its world transform.
    const Transform world = object_by_id(scene, 2).transform;

    ASSERT_TRUE(scene.set_parent(2, 1).ok());
    EXPECT_EQ(object_by_id(scene, 2).parent, std::optional<uint32_t>(1));
    expect_near(scene.world_transform(2)->position, world.position, 1e-5f, "world position");
    // Seen from the parent, the child lies at (-4, 2, 3). The 90 degree turn about y maps (x, y,
    // z) to (z, y, -x), so undoing it gives (-3, 2, -4).
    expect_near(object_by_id(scene, 2).transform.position, {-3, 2, -4}, 1e-5f, "local position");

    ASSERT_TRUE(scene.set_parent(2, std::nullopt).ok());
    const Transform back = object_by_id(scene, 2).transform;
    EXPECT_EQ(back, *scene.world_transform(2));
    expect_near(back.position, world.position, 1e-5f, "root again");

    struct Case {
        uint32_t id;
        std::optional<uint32_t> parent;
        std::string message;
    };
    // 2 goes back under 1, so that putting 1 under 2 would close a loop.
    ASSERT_TRUE(scene.set_parent(2, 1).ok());
    const Scene parented = scene;
    for (const Case& c : std::vector<Case>{{1, 1, "Cannot parent entity 1 under itself or its descendant 1"},
                                           {1, 2, "Cannot parent entity 1 under itself or its descendant 2"},
                                           {7, 1, "Entity 7 not found"},
                                           {2, 7, "Parent 7 not found"}}) {
        EXPECT_EQ(message_of(scene.set_parent(c.id, c.parent)), c.message);
        // The checks must come before the first change, or a refused call would leave the entity
        // half moved.
        EXPECT_EQ(scene, parented) << c.message;
    }
}

// An entity at the smallest scale stays valid under any parent: the rotation's rounding does not take
// its scale under the floor.
TEST(SceneHierarchy, SmallestScaleSurvivesReparenting) {
    for (const float yaw : {90.0f, 33.0f, 180.0f}) {
        Scene scene = scene_with_cubes(2);
        object_by_id(scene, 1).transform = {{2, 0, 0}, {0, yaw, 0}, {1, 1, 1}};
        object_by_id(scene, 2).transform = {{1, 2, 3}, {0, 90, 0}, {0.001f, 0.001f, 0.001f}};
        ASSERT_TRUE(scene.set_parent(2, 1).ok());
        EXPECT_TRUE(scene.validate().ok()) << yaw << ": " << message_of(scene.validate());
        const Vec3 scale = object_by_id(scene, 2).transform.scale;
        // No tolerance here, since a scale one rounding step below 0.001 would already be under
        // the floor.
        EXPECT_GE(std::min({scale.x, scale.y, scale.z}), 0.001f) << yaw;
    }
}

TEST(SceneHierarchy, TopLevelIdsAndRemoval) {
    Scene scene = scene_with_cubes(4);
    object_by_id(scene, 2).parent = 1;
    object_by_id(scene, 3).parent = 2;
    const uint32_t given[] = {2, 1, 2, 999};
    // 2 is left out because its ancestor 1 is also given, although 2 comes first. The repeat and
    // the unknown 999 are ignored.
    EXPECT_EQ(scene.top_level_ids(given), (std::vector<uint32_t>{1}));
    const uint32_t parent[] = {1};
    // Removal takes the whole subtree: 3 goes because it is under 2, which is under 1.
    EXPECT_EQ(scene.remove_entities(parent), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{4}));
}

TEST(SceneHierarchy, GroupPlacesTheEmptyAtTheCentre) {
    Scene scene = scene_with_cubes(2);
    object_by_id(scene, 1).transform.position = {0.5f, 0, 0};
    object_by_id(scene, 2).transform.position = {2.5f, 0, 0};
    const uint32_t ids[] = {2, 1};
    const uint32_t group = scene.group(ids, "Pair").value();
    EXPECT_EQ(group, 3u);
    // The new empty is listed directly before cube 2, the first id in ids, and not at the end.
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{1, 3, 2}));
    const Object& empty = object_by_id(scene, 3);
    EXPECT_FALSE(empty.parent.has_value());
    EXPECT_EQ(empty.transform.position, (Vec3{1.5f, 0, 0}));
    // The cubes stay where they were in the world, so their local positions become 0.5 - 1.5 = -1
    // and 2.5 - 1.5 = 1.
    EXPECT_EQ(object_by_id(scene, 1).transform.position[0], -1.0f);
    EXPECT_EQ(object_by_id(scene, 2).transform.position[0], 1.0f);
    EXPECT_EQ(object_by_id(scene, 1).parent, std::optional<uint32_t>(3));
    const uint32_t none[] = {77};
    EXPECT_EQ(message_of(scene.group(none, "X")), "Nothing to group");
}

TEST(SceneHierarchy, GroupUnderATurnedScaledParent) {
    Scene scene = scene_with_cubes(3);
    object_by_id(scene, 1).transform = {{10, 0, 0}, {0, 90, 0}, {2, 2, 2}};
    object_by_id(scene, 2).parent = 1;
    object_by_id(scene, 3).parent = 1;
    object_by_id(scene, 2).transform.position = {1, 0, 0};
    object_by_id(scene, 3).transform.position = {-1, 0, 0};
    const uint32_t ids[] = {2, 3};
    const uint32_t group = scene.group(ids, "Inner").value();
    const Object& empty = object_by_id(scene, group);
    // Both members share parent 1, so the group goes between them and it.
    EXPECT_EQ(empty.parent, std::optional<uint32_t>(1));
    // The group is unturned and unscaled in the world, so its local transform has to cancel the
    // parent's: 2 * 0.5 = 1 for scale and 90 - 90 = 0 for yaw.
    expect_near(empty.transform.scale, {0.5f, 0.5f, 0.5f}, 1e-6f, "scale");
    expect_near(empty.transform.rotation, {0, -90, 0}, 1e-4f, "rotation");
    const Transform world = *scene.world_transform(group);
    expect_near(world.rotation, {0, 0, 0}, 1e-4f, "world rotation");
    expect_near(world.scale, {1, 1, 1}, 1e-5f, "world scale");

    Scene mixed = scene_with_cubes(3);
    object_by_id(mixed, 2).parent = 1;
    const uint32_t both[] = {2, 3};
    const uint32_t root_group = mixed.group(both, "Mixed").value();
    // Cube 2 is under 1 but cube 3 is a root; without a shared parent the group becomes a root.
    EXPECT_FALSE(object_by_id(mixed, root_group).parent.has_value());
}

TEST(SceneHierarchy, GroupByPrefix) {
    Scene scene = empty_scene();
    // The names get ids 1 to 6 in this order. 1 and 3 have text on both sides of the separator; 4
    // lacks the spaces, 5 has no prefix, and 6 has nothing after the separator.
    for (const char* name : {"Rocks / A", "Tree", "Rocks / B", "Rocks/C", " / x", "Rocks / "}) {
        (void)scene.add_object(PrimitiveKind::Cube);
        scene.objects.back().name = name;
    }
    const std::vector<PrefixGroup> made = scene.group_by_prefix(" / ").value();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (PrefixGroup{"Rocks", 7, 2}));
    // The new empty stands before its first member, here at the front of the list.
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{7, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(object_by_id(scene, 3).parent, std::optional<uint32_t>(7));
    EXPECT_FALSE(object_by_id(scene, 4).parent.has_value());
    EXPECT_FALSE(object_by_id(scene, 6).parent.has_value());

    (void)scene.add_object(PrimitiveKind::Sphere);
    scene.objects.back().name = "Rocks / E";
    const std::vector<PrefixGroup> again = scene.group_by_prefix(" / ").value();
    ASSERT_EQ(again.size(), 1u);
    // Object 8 joins the existing group, so 7 is reported again, and the count of 1 covers the
    // newly moved object, not the three members. No second empty is made, which keeps the list at
    // 8.
    EXPECT_EQ(again[0], (PrefixGroup{"Rocks", 7, 1}));
    EXPECT_EQ(scene.objects.size(), 8u);
    EXPECT_EQ(message_of(scene.group_by_prefix("")), "Separator must not be empty");
}

TEST(SceneHierarchy, DuplicateWithDescendantsAndGeneratorData) {
    Scene scene = scene_with_cubes(4);
    Object& crate = object_by_id(scene, 1);
    crate.name = "Crate";
    crate.primitive = PrimitiveKind::Empty;
    crate.generator = Generator{};
    crate.generator->op = "scatter";
    object_by_id(scene, 2).parent = 1;
    object_by_id(scene, 2).generated = GeneratedTag{1, "a", 0};
    object_by_id(scene, 3).parent = 1;
    // The keys name objects 2, 3 and 4, but 4 is outside the crate's subtree and will not be
    // copied with it.
    object_by_id(scene, 3).baked = Baked{Generator{}, {{2, "x"}, {3, "y"}, {4, "z"}}};
    object_by_id(scene, 3).transform.position = {7, 0, 0};

    const uint32_t copy = scene.duplicate_entity(1).value();
    EXPECT_EQ(copy, 5u);
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(object_by_id(scene, 5).name, "Crate copy");
    EXPECT_EQ(object_by_id(scene, 5).transform.position[0], 0.5f);
    EXPECT_FALSE(object_by_id(scene, 5).parent.has_value());
    EXPECT_EQ(object_by_id(scene, 6).parent, std::optional<uint32_t>(5));
    // The tag must follow the copy from node 1 to node 5; left at 1, it would still name the
    // source crate.
    EXPECT_EQ(object_by_id(scene, 6).generated->node, 5u);
    // The shift of 0.5 along x applies to the copied root. This child keeps 7, because it is
    // placed relative to that root and a second shift would pull the copy apart.
    EXPECT_EQ(object_by_id(scene, 7).transform.position[0], 7.0f);
    // Keys are rewritten to the copied ids, 2 to 6 and 3 to 7, and 4 is dropped because it has no
    // copy.
    EXPECT_EQ(object_by_id(scene, 7).baked->keys, (std::map<uint32_t, std::string>{{6, "x"}, {7, "y"}}));

    const uint32_t output = scene.duplicate_entity(2).value();
    // Copied without its generator node, the object loses its tag and becomes an ordinary child of
    // the same parent.
    EXPECT_FALSE(object_by_id(scene, output).generated.has_value());
    EXPECT_EQ(object_by_id(scene, output).parent, std::optional<uint32_t>(1));
    EXPECT_EQ(message_of(scene.duplicate_entity(99)), "Entity not found");
}

}  // namespace
}  // namespace zerel
