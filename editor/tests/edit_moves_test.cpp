// Duplicating and moving entities.
#include <gtest/gtest.h>

#include "core/scene/scene.h"
#include "editor/edit/entity_moves.h"
#include "editor/edit/id_list.h"
#include "editor/tests/edit_test_support.h"

namespace zerel {
namespace {

using testing::ids_of;
using testing::message_of;
using testing::object_by_id;
using testing::scene_with_tree;

// 1 ─ 2 ─ 3, 4, 5 ─ 6, 7
Scene tree_scene() {
    // Entry i is the parent of id i + 1, so the 1u at index 1 puts 2 under 1 and the 5u at index 5
    // puts 6 under 5.
    return scene_with_tree({std::nullopt, 1u, 2u, std::nullopt, std::nullopt, 5u, std::nullopt});
}

TEST(DuplicateEntities, CopiesFollowTheirSourceSubtrees) {
    struct Case {
        std::vector<uint32_t> ids;
        std::vector<uint32_t> copies;
        std::vector<uint32_t> order;
    };
    // In {2, 1}, 2 already lies inside the subtree of 1, so one block 8, 9, 10 stands for 1, 2, 3
    // and only its root 8 is reported. In {5, 1} the request order hands out the ids: 5 and 6
    // become 8 and 9, then 1, 2, 3 become 10, 11, 12, yet each block is placed right behind its
    // own source. The unknown 99 and the second 4 are dropped without an error.
    const Case cases[] = {
        {{2, 1}, {8}, {1, 2, 3, 8, 9, 10, 4, 5, 6, 7}},
        {{5, 1}, {8, 10}, {1, 2, 3, 10, 11, 12, 4, 5, 6, 8, 9, 7}},
        {{7}, {8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{99, 4, 4}, {8}, {1, 2, 3, 4, 8, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        // Duplicating changes the scene, so each case needs its own tree for the ids to start
        // again at 8.
        Scene scene = tree_scene();
        const Result<std::vector<uint32_t>> copies = duplicate_entities(scene, c.ids);
        ASSERT_TRUE(copies.ok()) << message_of(copies);
        EXPECT_EQ(*copies, c.copies) << ::testing::PrintToString(c.ids);
        EXPECT_EQ(ids_of(scene), c.order) << ::testing::PrintToString(c.ids);
    }
    Scene scene = tree_scene();
    const uint32_t ids[] = {1};
    ASSERT_TRUE(duplicate_entities(scene, ids).ok());
    EXPECT_EQ(object_by_id(scene, 8).name, "Cube 1 copy");
    // The source stands at x = 1, so the copied root is shifted by 0.5 along x.
    EXPECT_EQ(object_by_id(scene, 8).transform.position, (Vec3{1.5f, 0.0f, 0.0f}));
    EXPECT_FALSE(object_by_id(scene, 8).parent);
    // Links inside the copy point at the copied parents, 9 to 8 and 10 to 9, and not back at 1 and
    // 2. Only the root's name gains " copy".
    EXPECT_EQ(object_by_id(scene, 9).parent, 8u);
    EXPECT_EQ(object_by_id(scene, 9).name, "Cube 2");
    EXPECT_EQ(object_by_id(scene, 10).parent, 9u);
}

TEST(DuplicateEntities, Failures) {
    Scene scene = tree_scene();
    // The tree ends at id 7, so neither id exists. Unknown ids are an error only when no known one
    // is left beside them.
    const uint32_t missing[] = {12, 40};
    EXPECT_EQ(message_of(duplicate_entities(scene, missing)),
              "Nothing to duplicate: no entity among [12, 40]");
    // Only one larger uint32_t remains after 4294967294, while copying 1 together with 2 and 3
    // takes three new ids.
    scene.objects.back().id = 4294967294u;
    const uint32_t pair[] = {1};
    EXPECT_EQ(message_of(duplicate_entities(scene, pair)), "Entity IDs exhausted");
}

TEST(MoveEntities, ParentsAndAnchors) {
    struct Case {
        std::string what;
        std::vector<uint32_t> ids;
        std::optional<uint32_t> parent;
        std::optional<MoveAnchor> anchor;
        std::string result;  // moved ids or the error
        // Compared only when the move succeeds, so the error cases leave it empty.
        std::vector<uint32_t> order;
    };
    // A move under the entity itself or its own descendant succeeds with an empty list instead of
    // failing. For {5, 3} after 7, taking both out leaves 1, 2, 4, 6, 7 and they go in behind 7 as
    // 5, 3; child 6 keeps its place in the list although its parent 5 moved. An anchor that is
    // itself being moved is accepted, and there the list order stays as it was.
    const Case cases[] = {
        {"under own child", {1}, 3u, std::nullopt, "[]", {1, 2, 3, 4, 5, 6, 7}},
        {"under itself", {1}, 1u, std::nullopt, "[]", {1, 2, 3, 4, 5, 6, 7}},
        {"after anchor in request order",
         {5, 3},
         std::nullopt,
         MoveAnchor{7, DropSide::After},
         "[5, 3]",
         {1, 2, 4, 6, 7, 5, 3}},
        {"before anchor", {7}, std::nullopt, MoveAnchor{2, DropSide::Before}, "[7]", {1, 7, 2, 3, 4, 5, 6}},
        {"anchor among moved", {4, 7}, 1u, MoveAnchor{7, DropSide::After}, "[4, 7]", {1, 2, 3, 4, 5, 6, 7}},
        {"missing parent", {4}, 99u, std::nullopt, "Parent entity 99 not found", {}},
        {"missing anchor", {4}, std::nullopt, MoveAnchor{99, DropSide::After}, "Entity 99 not found", {}},
    };
    for (const Case& c : cases) {
        Scene scene = tree_scene();
        const Result<std::vector<uint32_t>> moved = move_entities(scene, c.ids, c.parent, c.anchor);
        const std::string result = moved.ok() ? bracketed_ids(*moved) : message_of(moved);
        EXPECT_EQ(result, c.result) << c.what;
        if (moved.ok()) {
            EXPECT_EQ(ids_of(scene), c.order) << c.what;
        }
    }
}

TEST(MoveEntities, KeepsWorldPosesAndSkipsWhatIsInPlace) {
    Scene scene = tree_scene();
    // The scaled parent makes the pose check mean something. Entity 3 has world x = 1 + 2 + 3 = 6,
    // so under 4, at x = 4 with scale 2, its local x must become (6 - 4) / 2 = 1.
    object_by_id(scene, 4).transform.scale = {2.0f, 2.0f, 2.0f};
    const uint32_t ids[] = {3, 7};
    // Set directly and not through a move, so 7 keeps its local transform and is already a child
    // of 4 when the move asks for that.
    object_by_id(scene, 7).parent = 4;
    const Transform before = object_by_id(scene, 7).transform;
    // Taken before the move, while 3 still hangs under 2.
    const std::optional<Transform> world3 = scene.world_transform(3);
    ASSERT_TRUE(move_entities(scene, ids, 4u, std::nullopt).ok());
    EXPECT_EQ(object_by_id(scene, 7).transform, before);  // already there: untouched
    EXPECT_EQ(object_by_id(scene, 3).parent, 4u);
    const Transform after3 = scene.world_transform(3).value();
    // Near and not equal, because the local pose is worked out anew in float against another
    // parent.
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(after3.position[axis], world3->position[axis], 1e-5f);
}

TEST(MoveEntities, GeneratedOutputsStayUnderTheirGenerator) {
    Scene scene = tree_scene();
    // Tags 6 as an output of generator 5, which is also its parent in the tree.
    object_by_id(scene, 6).generated = GeneratedTag{5, "a", 0};
    // Gives 6 a sibling under the generator, so the last move has an anchor there.
    object_by_id(scene, 7).parent = 5;
    const Scene before = scene;
    const uint32_t output[] = {6};
    // Moving to the top level and moving under another entity are both refused.
    for (const std::optional<uint32_t> parent : {std::optional<uint32_t>(), std::optional<uint32_t>(4u)}) {
        EXPECT_EQ(message_of(move_entities(scene, output, parent, std::nullopt)),
                  "Generated outputs stay under their generator; Detach them first (inspector)");
        // Compares the whole scene, so a refused move may not leave a partial change behind.
        EXPECT_EQ(scene, before);
    }
    // The parent stays 5, so this is a mere reordering among siblings and is allowed: 6 lands
    // behind 7.
    const Result<std::vector<uint32_t>> reordered =
        move_entities(scene, output, 5u, MoveAnchor{7, DropSide::After});
    ASSERT_TRUE(reordered.ok()) << message_of(reordered);
    EXPECT_EQ(ids_of(scene), (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 6}));
}

}  // namespace
}  // namespace zerel
