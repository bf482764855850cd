// The shared multi-selection view and its all-or-nothing edits.
#include <gtest/gtest.h>

#include <functional>

#include "core/scene/scene.h"
#include "editor/edit/shared_edit.h"
#include "editor/tests/edit_test_support.h"

namespace zerel {
namespace {

using testing::object_by_id;

// These are positions in scene.objects and not entity ids: index 0 is id 1 in the scenes used
// here.
std::vector<size_t> all_indices(const Scene& scene) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < scene.objects.size(); ++i) indices.push_back(i);
    return indices;
}

TEST(SharedEdit, MasksWhatDiffers) {
    Scene scene = testing::scene_with_cubes(2);
    // The second cube keeps its own name, so the names differ and the shared view shows an empty
    // one.
    scene.objects[0].name = "Left";
    scene.objects[1].light = LightSource{};
    scene.objects[1].light->intensity = 3.0f;
    scene.objects[0].dynamic = true;
    // The shared view carries no instances, and the check on the scene below shows that building
    // the view leaves the entity's own three in place.
    scene.objects[1].instances.resize(3);
    const std::vector<size_t> indices = all_indices(scene);
    const SharedEdit view = build_shared_edit(scene, indices);
    EXPECT_EQ(view.ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(view.shared.name, "");
    EXPECT_FALSE(view.shared.light);
    EXPECT_FALSE(view.shared.dynamic);
    EXPECT_TRUE(view.shared.instances.empty());
    EXPECT_EQ(scene.objects[1].instances.size(), 3u);
    // A path in differs means that the values are not all equal. A path in absent means in
    // addition that some selected entity lacks the component: only one cube has a light, while
    // both have a name.
    EXPECT_TRUE(view.differs.contains("/light"));
    EXPECT_TRUE(view.absent.contains("/light"));
    EXPECT_TRUE(view.differs.contains("/name"));
    EXPECT_FALSE(view.absent.contains("/name"));
    EXPECT_EQ(view.generated_count, 0u);
    EXPECT_FALSE(view.any_empty);
}

TEST(SharedEdit, ALightIsAddedOnlyWhereMissing) {
    Scene scene = testing::scene_with_cubes(2);
    // Only the first cube has a light, so the view starts without one, and its intensity of 3
    // tells it apart from a default light.
    scene.objects[0].light = LightSource{};
    scene.objects[0].light->intensity = 3.0f;
    const std::vector<size_t> indices = all_indices(scene);
    SharedEdit view = build_shared_edit(scene, indices);
    view.shared.light = LightSource{};
    // With no recorded paths, the change is found only by comparing the edited view with the state
    // it was built from.
    const std::vector<FieldChange> changes = shared_edit_changes(view, {});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].path, "/light");
    // This flag marks a change that fills in a missing component, which is why the first cube's
    // light is not overwritten.
    EXPECT_TRUE(changes[0].adds_component);
    const SharedApplyOutcome outcome = apply_shared_changes(scene, view, changes, std::nullopt);
    EXPECT_TRUE(outcome.keep_view);
    EXPECT_EQ(scene.objects[0].light->intensity, 3.0f);
    // The second cube gets the default light put into the view above, whose intensity is 8.
    EXPECT_EQ(scene.objects[1].light->intensity, 8.0f);
    EXPECT_TRUE(view.differs.contains("/light"));  // added components keep their marks
    EXPECT_TRUE(shared_edit_matches(view, scene, indices));
}

TEST(SharedEdit, EditsReachEverySelectedEntity) {
    Scene scene = testing::scene_with_cubes(3);
    scene.objects[0].name = "A";
    // One entity has 0.2 and the other two 0.7, so the path differs although two of the three
    // agree.
    scene.objects[0].material.roughness = 0.2f;
    scene.objects[2].material.roughness = 0.7f;
    scene.objects[1].material.roughness = 0.7f;
    scene.objects[1].transform.position = {5, 6, 7};
    scene.objects[2].instances.resize(4);
    const std::vector<size_t> indices = all_indices(scene);
    SharedEdit view = build_shared_edit(scene, indices);
    // A differing number is not blanked as a name is: the view shows 0.7, which the first entity
    // does not have.
    EXPECT_FLOAT_EQ(view.shared.material.roughness, 0.7f);
    EXPECT_TRUE(selection_differs_at(view.differs, "/material/roughness"));

    view.shared.name = "Renamed";
    view.shared.transform.position.y = 9.0f;
    // Recorded paths are sent even where the view's value did not change. Roughness is still 0.7
    // in the view, so a comparison alone would not report it and the first entity would keep 0.2.
    const std::string recorded[] = {"/material/roughness", "/mesh/path", "/generator", "/material/roughness"};
    const std::vector<FieldChange> changes = shared_edit_changes(view, recorded);
    // The edited name and position y make two, and the four recorded paths add three, since the
    // repeated roughness counts once.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_FALSE(changes[3].value);  // no mesh in the shared view: a removal, skipped
    const SharedApplyOutcome outcome = apply_shared_changes(scene, view, changes, std::nullopt);
    EXPECT_TRUE(outcome.keep_view);
    EXPECT_FALSE(outcome.rejection);
    for (const Object& object : scene.objects) {
        EXPECT_EQ(object.name, "Renamed");
        EXPECT_FLOAT_EQ(object.material.roughness, 0.7f);
        EXPECT_EQ(object.transform.position.y, 9.0f);
    }
    // The change addresses y alone, so the second entity keeps its own x and z and does not take
    // those shown in the view.
    EXPECT_EQ(scene.objects[1].transform.position.x, 5.0f);
    EXPECT_EQ(scene.objects[1].transform.position.z, 7.0f);
    // The view holds no instances, so writing it back as a whole object would have wiped these
    // four; only the changed paths are written.
    EXPECT_EQ(scene.objects[2].instances.size(), 4u);
    // Every entity now has the same value, so the marks for the edited fields are gone.
    EXPECT_FALSE(view.differs.contains("/name"));
    EXPECT_FALSE(selection_differs_at(view.differs, "/material/roughness"));
    EXPECT_TRUE(shared_edit_matches(view, scene, indices));
    // Applying also moves the view's point of comparison forward, otherwise the same edits would
    // be found again on the next call.
    EXPECT_TRUE(shared_edit_changes(view, {}).empty());
}

TEST(SharedEdit, RejectionsWriteNothing) {
    struct Case {
        std::string what;
        std::vector<FieldChange> changes;
        // Runs after the view is built, so a case can change the scene behind the view's back.
        std::function<void(Scene&)> prepare;
        std::string rejection;
    };
    // The last two cases put a valid name change ahead of the bad one. The name must still be
    // unchanged afterwards, so every change has to be checked before the first is written. In the
    // first case entity 1 exists, yet it is not renamed either, because entity 2 is gone.
    const std::vector<Case> cases = {
        {"missing entity",
         {{"/name", JsonValue("x"), false}},
         [](Scene& s) { s.objects[1].id = 9; },
         "Shared edit rejected: Entity 2 not found"},
        {"path without slash",
         {{"/name", JsonValue("x"), false}, {"name", JsonValue("x"), false}},
         [](Scene&) {},
         "Shared edit rejected: Invalid field path"},
        {"value that does not read",
         {{"/name", JsonValue("x"), false}, {"/visible", JsonValue("yes"), false}},
         [](Scene&) {},
         "Shared edit rejected: Editing Cube 1: invalid type: string \"yes\", expected a boolean"},
    };
    for (const Case& c : cases) {
        Scene scene = testing::scene_with_cubes(2);
        const std::vector<size_t> indices = all_indices(scene);
        SharedEdit view = build_shared_edit(scene, indices);
        c.prepare(scene);
        const Scene before = scene;
        // A shift of 1 along x, no turn, and scale factors of 0, 1 and 1. The zero factor would
        // flatten x to 0, which brings the floor into play.
        const TransformDelta delta{{1, 0, 0}, {0, 0, 0}, {0, 1, 1}};
        const SharedApplyOutcome outcome = apply_shared_changes(scene, view, c.changes, delta);
        EXPECT_FALSE(outcome.keep_view) << c.what;
        EXPECT_EQ(outcome.rejection.value_or(""), c.rejection) << c.what;
        EXPECT_EQ(scene.objects[0].name, before.objects[0].name) << c.what;
        // The transform delta applies all the same, scale floored at 0.001.
        EXPECT_EQ(scene.objects[0].transform.position.x, before.objects[0].transform.position.x + 1)
            << c.what;
        EXPECT_EQ(scene.objects[0].transform.scale, (Vec3{0.001f, 1, 1})) << c.what;
    }
}

// A relative change moves, turns and scales a selected child only through its selected parent, so that
// it keeps its place on the parent; an entity outside that family changes by itself.
TEST(SharedEdit, ARelativeChangeReachesAChildThroughItsParent) {
    // Entity 2 is a child of 1, and 3 stands outside the family. All three are selected.
    Scene scene = testing::scene_with_tree({std::nullopt, 1, std::nullopt});
    const Scene before = scene;
    const std::vector<size_t> indices = all_indices(scene);
    SharedEdit view = build_shared_edit(scene, indices);
    const TransformDelta delta{{1, 0, 0}, {0, 10, 0}, {2, 1, 1}};
    EXPECT_TRUE(apply_shared_changes(scene, view, {}, delta).keep_view);
    // Indices 0 and 2 are ids 1 and 3, the two without a selected parent, so they take the delta
    // themselves.
    for (size_t i : {0u, 2u}) {
        const Vec3 moved = before.objects[i].transform.position + Vec3{1, 0, 0};
        EXPECT_EQ(scene.objects[i].transform.position, moved);
        EXPECT_EQ(scene.objects[i].transform.rotation, (Vec3{0, 10, 0}));
        EXPECT_EQ(scene.objects[i].transform.scale, (Vec3{2, 1, 1}));
    }
    // The child's local transform stays as it was. Applying the delta here too would move it
    // twice, once by itself and once with its parent.
    EXPECT_EQ(scene.objects[1].transform, before.objects[1].transform);
    EXPECT_TRUE(shared_edit_matches(view, scene, indices));
}

TEST(SharedEdit, OutsideChangesInvalidateTheView) {
    Scene scene = testing::scene_with_cubes(3);
    // Deliberately not in scene order: the view keeps the order of the selection, so indices 2 and
    // 0 give ids 3 and 1.
    const std::vector<size_t> indices = {2, 0};
    const SharedEdit view = build_shared_edit(scene, indices);
    EXPECT_EQ(view.ids, (std::vector<uint32_t>{3, 1}));
    EXPECT_TRUE(shared_edit_matches(view, scene, indices));
    // Instances are left out of the comparison, so changing them does not invalidate the view.
    scene.objects[2].instances.resize(2);
    EXPECT_TRUE(shared_edit_matches(view, scene, indices));
    EXPECT_EQ(scene.objects[2].instances.size(), 2u);
    // A material value is part of the comparison, so a write that did not go through the view is
    // noticed.
    scene.objects[0].material.metallic = 0.5f;
    EXPECT_FALSE(shared_edit_matches(view, scene, indices));
    // Index 2 stands for id 3 alone, while the view was built for 3 and 1, so a changed selection
    // fails to match too.
    EXPECT_FALSE(shared_edit_matches(view, scene, std::vector<size_t>{2}));
}

}  // namespace
}  // namespace zerel
