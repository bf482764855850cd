// The indexed hierarchy forms answer as the plain ones.
#include <gtest/gtest.h>

#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;
using testing::object_by_id;

// 1 ─ 2 ─ 3, 4 under missing 99, 5 ⇄ 6 (a cycle), 7 under itself.
Scene indexed_scene() {
    Scene scene = testing::scene_with_cubes(7);
    // Entry i is the parent of id i + 1.
    const std::optional<uint32_t> parents[] = {std::nullopt, 1u, 2u, 99u, 6u, 5u, 7u};
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        scene.objects[i].parent = parents[i];
        // Positions and turns differ and the scale is uneven, so a wrong chain or multiplication
        // order would change the matrix.
        scene.objects[i].transform = {{float(i), 1, 0}, {0, 30.0f * float(i), 0}, {1, 2, 1}};
    }
    return scene;
}

TEST(SceneIndexed, QueriesAgreeWithThePlainForms) {
    const Scene scene = indexed_scene();
    const IdIndex index = Scene::index_by_id(scene.objects);
    // 0 and 8 belong to no object, so missing ids are compared too.
    for (uint32_t id = 0; id <= 8; ++id) {
        EXPECT_EQ(scene.ancestors(id, index), scene.ancestors(id)) << id;
        EXPECT_EQ(scene.world_matrix(id, index), scene.world_matrix(id)) << id;
    }
    // Mixes a repeated 3, its ancestor 1, the unknown 9, both halves of the cycle, and 4 with its
    // missing parent.
    const uint32_t ids[] = {3, 1, 9, 5, 6, 3, 4};
    EXPECT_EQ(scene.top_level_ids(ids, index), scene.top_level_ids(ids));
}

TEST(SceneIndexed, SetParentAgreesWithThePlainForm) {
    struct Case {
        uint32_t id;
        std::optional<uint32_t> parent;
    };
    // Covers detaching, moving, a loop through a descendant, an entity under itself, and an
    // unknown entity or parent.
    const Case cases[] = {{3, std::nullopt}, {3, 4u}, {1, 3u}, {2, 2u}, {4, 1u}, {42, 1u}, {1, 42u}};
    for (const Case& c : cases) {
        Scene plain = indexed_scene();
        Scene indexed = plain;
        const Status expected = plain.set_parent(c.id, c.parent);
        const Status got = indexed.set_parent(c.id, c.parent, Scene::index_by_id(indexed.objects));
        EXPECT_EQ(message_of(got), message_of(expected)) << c.id;
        // Comparing whole scenes also catches a refused call that changed something.
        EXPECT_EQ(indexed, plain) << c.id;
    }
}

}  // namespace
}  // namespace zerel
