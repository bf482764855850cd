// Level error measurement: zero before any collapse, the distance of a
// collapsed bump, items without live triangles, the split into chunks.
#include <gtest/gtest.h>

#include "core/lod/level_error.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel {
namespace {

double measured(QuadricSimplifier& simplifier, unsigned processors) {
    const Result<double> error = measure_level_error(simplifier, processors);
    EXPECT_TRUE(error.ok());
    return error.value_or(-1.0);
}

TEST(LodLevelError, ZeroBeforeAnyCollapse) {
    const MeshPart flat = test::lod_grid(40, 40);  // 4,881 items: two chunks on two processors
    QuadricSimplifier simplifier(flat.vertices, flat.indices);
    // A centroid lies on its own triangle, up to rounding.
    for (unsigned processors : {1u, 2u, 8u}) EXPECT_LT(measured(simplifier, processors), 1e-12) << processors;
    const MeshPart wavy = test::lod_grid(40, 40, 0.5f);
    QuadricSimplifier curved(wavy.vertices, wavy.indices);
    EXPECT_LT(measured(curved, 2), 1e-12);
}

TEST(LodLevelError, CollapsedBumpIsItsHeight) {
    MeshPart part = test::lod_grid(6, 6);
    const uint32_t bump = 3 * 7 + 3;
    part.vertices[bump].position[2] = 0.5f;
    QuadricSimplifier simplifier(part.vertices, part.indices);
    const auto mapping = simplifier.map_collapse_vertices(bump, bump + 1);
    ASSERT_TRUE(mapping.has_value());
    simplifier.apply_collapse(bump, bump + 1, *mapping);
    // The bump's apex now lies 0.5 above a flat surface; S is the x extent 6.
    EXPECT_NEAR(measured(simplifier, 1), 0.5 / 6.0, 1e-12);
    EXPECT_EQ(simplifier.remap(bump), bump + 1);
}

TEST(LodLevelError, ItemsWithoutLiveTrianglesDoNotCount) {
    MeshPart part;
    part.vertices = {test::lod_vertex(0, 0, 0), test::lod_vertex(1, 0, 0), test::lod_vertex(0, 1, 0)};
    part.indices = {0, 1, 2};
    QuadricSimplifier simplifier(part.vertices, part.indices);
    const auto mapping = simplifier.map_collapse_vertices(0, 1);
    ASSERT_TRUE(mapping.has_value());
    simplifier.apply_collapse(0, 1, *mapping);
    EXPECT_EQ(simplifier.live_count(), 0u);
    EXPECT_EQ(distance_to_position_triangles(simplifier, simplifier.position(0), 1),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(measured(simplifier, 1), 0.0);
}

TEST(LodLevelError, Chunks) {
    struct Case {
        size_t items;
        unsigned processors;
        size_t size;
        size_t count;
    };
    const Case cases[] = {
        {0, 8, 0, 0},          {1, 8, 4096, 1},      {4096, 8, 4096, 1},    {4097, 1, 4097, 1},
        {4097, 2, 4096, 2},    {4097, 8, 4096, 2},   {100000, 8, 12500, 8}, {100000, 64, 12500, 8},
        {100001, 3, 33334, 3}, {20000, 0, 20000, 1},
    };
    for (const Case& c : cases) {
        const ErrorChunks chunks = level_error_chunks(c.items, c.processors);
        EXPECT_EQ(chunks.size, c.size) << c.items << " items on " << c.processors;
        EXPECT_EQ(chunks.count, c.count) << c.items << " items on " << c.processors;
    }
}

}  // namespace
}  // namespace zerel
