// The ops that build geometry (heightfield, sweep, building shell) and the
// swept-geometry primitives under them: counts, bounds, keys and messages.
#include <gtest/gtest.h>

#include <cmath>

#include "core/model/model_validation.h"
#include "procgen/mesh/swept_geometry.h"
#include "procgen/ops/builtin/building_shell.h"
#include "procgen/ops/builtin/heightfield_op.h"
#include "procgen/ops/builtin/sweep_posts.h"
#include "procgen/tests/op_fixture.h"

namespace zerel {
namespace {

// Checks generated geometry by calling the primitives with small hand-made paths and polygons, and
// by running whole ops through OpFixture with parameters packed by this helper. An op's output
// holds items and meshes, which the tests read by matching index; bounds_of turns a mesh part into
// its extents. Tables of bad parameters compare error_of with the full message, where ok means
// that the op succeeded. Values that must be reproduced bit for bit are compared exactly, the rest
// with a small tolerance.
JsonMap members(std::vector<JsonMember> list) { return JsonMap::from_members(std::move(list)); }

// Both lookups use at, so a wrong mesh or part index throws instead of reading past the end. A
// mesh may have several parts, as the building's first one does, and the bounds cover just the one
// asked for.
Bounds bounds_of(const OpOutput& output, size_t mesh, size_t part = 0) {
    return vertex_bounds(output.meshes.at(mesh).asset->parts.at(part));
}

// A frame's side lies flat and at right angles to the direction of travel: +Z for a path along +X,
// -X for one along +Z. Its scale widens the profile at a corner so that both neighbouring segments
// keep their width.
TEST(SweptGeometry, PathFramesMitres) {
    struct Case {
        std::vector<Vec3> points;
        bool closed;
        size_t frame;
        Vec3 side;
        float scale;
    };
    // At a right angle from +X to +Z the sides (0, 0, 1) and (-1, 0, 0) add up to (-1, 0, 1),
    // which normalised is (-h, 0, h). The scale is 1 / cos 45°, about 1.4142.
    const float h = std::sqrt(0.5f);
    // The sharp turn would need a scale of about 16, hence the cap. When the path folds straight
    // back the two sides cancel out, so there is no mitre and the first segment's side is kept at
    // scale 1. A vertical path and a single point have no horizontal direction and get the fixed
    // side (1, 0, 0).
    const Case cases[] = {
        {{{0, 0, 0}, {6, 0, 0}}, false, 0, {0, 0, 1}, 1.0f},
        {{{0, 0, 0}, {6, 0, 0}}, false, 1, {0, 0, 1}, 1.0f},
        {{{0, 0, 0}, {0, 0, 4}}, false, 0, {-1, 0, 0}, 1.0f},
        {{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}}, false, 1, {-h, 0, h}, 1.4142135f},
        {{{0, 0, 0}, {4, 0, 0}, {-4, 0, 1}}, false, 1, {}, 3.0f},        // a sharp turn holds at 3
        {{{0, 0, 0}, {4, 0, 0}, {0, 0, 0}}, false, 1, {0, 0, 1}, 1.0f},  // folds straight back
        {{{0, 0, 0}, {0, 5, 0}}, false, 0, {1, 0, 0}, 1.0f},             // vertical
        {{{3, 1, 2}}, false, 0, {1, 0, 0}, 1.0f},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::vector<PathFrame> frames = path_frames(c.points, c.closed);
        ASSERT_EQ(frames.size(), c.points.size());
        EXPECT_NEAR(frames[c.frame].scale, c.scale, 1e-6f) << "case " << i;
        // The capped case gives no expected side, so directions are compared only below the cap.
        if (c.scale < 3.0f) {
            EXPECT_NEAR(frames[c.frame].side.x, c.side.x, 1e-6f) << "case " << i;
            EXPECT_NEAR(frames[c.frame].side.z, c.side.z, 1e-6f) << "case " << i;
        }
    }
}

// The mitred side is the sum of the two sides divided by its length; the
// product with the reciprocal length lands one unit in the last place off
// on these turns, which moves the corner vertices and the mesh file name.
TEST(SweptGeometry, MitredSideIsExactQuotient) {
    struct Case {
        Vec3 turn_to;
        Vec3 side;
    };
    // For the first turn the sides are (0, 0, 1) and about (-0.7071, 0, -0.7071). Their sum
    // (-0.7071, 0, 0.2929) has length 0.7654, and dividing by it gives (-0.9239, 0, 0.3827).
    const Case cases[] = {
        {{0, 0, 4}, {-0.9238795042037964f, 0.0f, 0.3826834559440613f}},
        {{0, 0, 1}, {-0.9925075769424438f, 0.0f, 0.12218308448791504f}},
        {{1, 0, 2}, {-0.9570919871330261f, 0.0f, 0.2897840738296509f}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec3> points{{0, 0, 0}, {4, 0, 0}, c.turn_to};
        const PathFrame frame = path_frames(points, false).at(1);
        // Exact comparison is the point here: one unit in the last place is about 6e-8 at most for
        // these values, so the 1e-6 tolerance of the previous test would not notice it.
        EXPECT_EQ(frame.side.x, c.side.x) << c.turn_to.x << "," << c.turn_to.z;
        EXPECT_EQ(frame.side.z, c.side.z) << c.turn_to.x << "," << c.turn_to.z;
    }
}

TEST(SweptGeometry, TriangulationAndSlabs) {
    const std::vector<Vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<Vec2> clockwise(square.rbegin(), square.rend());
    EXPECT_EQ(triangulate_polygon(std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}}).size(), 1u);
    EXPECT_EQ(triangulate_polygon(square).size(), 2u);
    // Triangles come out counter-clockwise, with positive area, even from a clockwise polygon.
    // Their indices refer to the caller's own point order, which is why the corners are looked up
    // in clockwise.
    for (const auto& t : triangulate_polygon(clockwise)) {
        const Vec2 a = clockwise[t[0]], b = clockwise[t[1]], c = clockwise[t[2]];
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f);
    }
    // Fewer than three points give an empty list, not an error.
    EXPECT_TRUE(triangulate_polygon(std::vector<Vec2>{{0, 0}, {1, 0}}).empty());

    MeshBuilder forward, reverse;
    // Four walls of two triangles and two triangles each for top and bottom make 12, whichever way
    // the outline runs.
    add_polygon_slab(forward, square, 0.0f, 1.0f, {1, 1, 1});
    add_polygon_slab(reverse, clockwise, 0.0f, 1.0f, {1, 1, 1});
    EXPECT_EQ(forward.triangles.size(), 12u);
    EXPECT_EQ(reverse.triangles.size(), 12u);
    for (const MeshTriangle& t : reverse.triangles) {
        // Every face points away from the prism's centre.
        const Vec3 centre = (t.corners[0] + t.corners[1] + t.corners[2]) / 3.0f - Vec3{1.0f, 0.5f, 1.0f};
        // The polygon's y becomes the slab's z, so the prism's centre is (1, 0.5, 1). The prism is
        // convex, so a normal that points outwards has a positive dot product with the offset from
        // that centre to the face.
        EXPECT_GT(dot(cross(t.corners[1] - t.corners[0], t.corners[2] - t.corners[0]), centre), 0.0f);
    }
    MeshBuilder line;
    // Points on one line enclose no area, so triangulation adds nothing, but each edge, the
    // closing one included, still gets its wall.
    add_polygon_slab(line, std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}, 0.0f, 1.0f, {1, 1, 1});
    EXPECT_EQ(line.triangles.size(), 6u);  // three wall quads, no top or bottom
}

TEST(SweptGeometry, SweepsAreCappedOnlyWhenOpen) {
    const std::vector<Vec2> profile{{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}};
    MeshBuilder open, closed;
    sweep_profile(open, std::vector<Vec3>{{0, 0, 0}, {6, 0, 0}}, profile, false, {1, 1, 1});
    sweep_profile(closed, std::vector<Vec3>{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, profile, true,
                  {1, 1, 1});
    // Each cap has one triangle per profile corner, four here, although two would fill a square. A
    // closed path has no ends and so no caps.
    EXPECT_EQ(open.triangles.size(), 8u + 8u);  // four sides, two fans of four
    EXPECT_EQ(closed.triangles.size(), 32u);    // four segments of four sides
}

TEST(HeightfieldOp, LatticeValuesAndNoise) {
    const uint64_t s0 = 5ull * 0xCB1AB31Full;
    EXPECT_EQ(lattice_value(s0, 0, 0), 0.91195548f);  // worked out independently
    EXPECT_EQ(lattice_value(s0, -1, 2), 0.73195034f);
    EXPECT_EQ(lattice_value(s0 + 0x188ABEEADBF1ull, 3, -4), 0.98973042f);
    // At whole coordinates nothing is blended, so the noise must equal the lattice value exactly,
    // for negative cells too.
    EXPECT_EQ(value_noise(s0, 0.0f, 0.0f), lattice_value(s0, 0, 0));
    EXPECT_EQ(value_noise(s0, -1.0f, 2.0f), lattice_value(s0, -1, 2));
    TerrainShape flat;
    flat.amplitude = 0.0f;
    EXPECT_EQ(terrain_height(flat, 3.0f, 4.0f), 0.0f);
    TerrainShape flattened;
    flattened.seed = 9;
    // The flattened spot is at x 0, z 0 with height 2. The point (3, 2) is about 3.6 away and gets
    // exactly that height; at distance 9 the terrain must be the same as without the spot.
    flattened.flatten = {{0.0f, 2.0f, 0.0f}};
    EXPECT_EQ(terrain_height(flattened, 3.0f, 2.0f), 2.0f);
    TerrainShape unflattened = flattened;
    unflattened.flatten.clear();
    EXPECT_EQ(terrain_height(flattened, 9.0f, 0.0f), terrain_height(unflattened, 9.0f, 0.0f));
}

TEST(HeightfieldOp, TilesAndCells) {
    OpFixture fixture;
    struct Case {
        std::vector<JsonMember> params;
        std::vector<std::string> keys;
        std::vector<size_t> vertices;
        float min_x, max_x;
    };
    // The default 64 m at 0.5 m per cell is 128 cells, so 129 × 129 = 16641 vertices. At 200 m the
    // 400 cells split into tiles of 256 and 144, with the border vertices in both; the first ends
    // at -100 + 256 × 0.5 = 28. Cells of 3 m do not divide 10 m: the count goes up to 4, giving 5
    // × 5 vertices, and the edges stay at ±5.
    const Case cases[] = {
        {{}, {"t0.0"}, {16641}, -32.0f, 32.0f},
        {{{"size_x", JsonValue(200.0)}}, {"t0.0", "t1.0"}, {257 * 129, 145 * 129}, -100.0f, 28.0f},
        {{{"size_x", JsonValue(10.0)}, {"size_z", JsonValue(10.0)}, {"cell_size", JsonValue(3.0)}},
         {"t0.0"},
         {25},
         -5.0f,
         5.0f},
    };
    for (const Case& c : cases) {
        const OpOutput output = fixture.run("heightfield", members(c.params), 5).value();
        ASSERT_EQ(output.items.size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(output.items[i].key, c.keys[i]);
            EXPECT_EQ(output.items[i].object.name, "Terrain " + c.keys[i]);
            EXPECT_EQ(output.meshes[i].asset->parts[0].vertices.size(), c.vertices[i]) << c.keys[i];
        }
        EXPECT_EQ(bounds_of(output, 0).min.x, c.min_x);
        EXPECT_EQ(bounds_of(output, 0).max.x, c.max_x);
    }
    const OpOutput defaults = fixture.run("heightfield", {}, 5).value();
    // 128 × 128 cells of two triangles each.
    EXPECT_EQ(defaults.items[0].object.mesh->triangles, 32768u);
    EXPECT_EQ(defaults.meshes[0].asset->name, "Terrain t0.0");
    EXPECT_EQ(error_of(fixture.run(
                  "heightfield", members({{"size_x", JsonValue(10000.0)}, {"size_z", JsonValue(10000.0)}}))),
              "Terrain of 20000 × 20000 cells exceeds 4194304; raise cell_size");

    // Without amplitude the heights and normals must be exact, not merely close. ASSERT ends the
    // test at the first bad vertex instead of reporting thousands.
    const OpOutput flat = fixture.run("heightfield", members({{"amplitude", JsonValue(0.0)}})).value();
    for (const MeshVertex& v : flat.meshes[0].asset->parts[0].vertices) {
        ASSERT_EQ(v.position[1], 0.0f);
        ASSERT_EQ(v.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    }
    // Equal arguments must give equal vertices, and another last argument must give different
    // ones.
    const OpOutput a = fixture.run("heightfield", {}, 5).value();
    const OpOutput b = fixture.run("heightfield", {}, 6).value();
    EXPECT_EQ(a.meshes[0].asset->parts[0].vertices, defaults.meshes[0].asset->parts[0].vertices);
    EXPECT_NE(a.meshes[0].asset->parts[0].vertices, b.meshes[0].asset->parts[0].vertices);
}

TEST(SweepOp, ProfilesAndMessages) {
    OpFixture fixture;
    const OpOutput wall = fixture.run("sweep").value();
    ASSERT_EQ(wall.items.size(), 1u);
    EXPECT_EQ(wall.items[0].key, "wall");
    EXPECT_EQ(wall.items[0].object.name, "Sweep wall");
    // The default wall follows a 6 m path along +X, stands on it and is centred across it: 0.3 m
    // thick, from -0.15 to 0.15 in z.
    const Bounds box = bounds_of(wall, 0);
    EXPECT_EQ(box.min, (Vec3{0.0f, 0.0f, -0.15f}));
    EXPECT_EQ(box.max, (Vec3{6.0f, 2.5f, 0.15f}));

    struct Case {
        std::vector<JsonMember> params;
        std::string result;
    };
    // Points 0.0005 apart already count as repeated, so the check has a tolerance. A closed path
    // may end on its starting point. The fence would need 20000 / 0.2 = 100000 gaps between posts,
    // which is refused.
    const Case cases[] = {
        {{{"points", points({{0, 0, 0}})}}, "A sweep needs at least two path points"},
        {{{"points", points({{0, 0, 0}, {0.0005, 0, 0}})}}, "Sweep path points must not repeat"},
        {{{"points", points({{0, 0, 0}, {4, 0, 0}, {0, 0, 0}})}, {"closed", JsonValue(true)}}, "ok"},
        {{{"profile", JsonValue("road")}}, "ok"},
        {{{"profile", JsonValue("fence")},
          {"post_spacing", JsonValue(0.2)},
          {"points", points({{0, 0, 0}, {20000, 0, 0}})}},
         "Too many fence posts; raise post_spacing"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(fixture.run("sweep", members(c.params))), c.result);

    const OpOutput pipe =
        fixture.run("sweep", members({{"profile", JsonValue("pipe")}, {"segments", JsonValue(3)}})).value();
    EXPECT_EQ(pipe.items[0].key, "pipe");
    // The first profile corner lies on the side vector (+Z) at path height.
    EXPECT_NEAR(bounds_of(pipe, 0).max.z, 0.15f, 1e-6f);

    const OpOutput fence = fixture.run("sweep", members({{"profile", JsonValue("fence")}})).value();
    ASSERT_EQ(fence.items.size(), 2u);
    EXPECT_EQ(fence.items[0].key, "rails");
    EXPECT_EQ(fence.items[1].key, "posts");
    EXPECT_EQ(fence.items[1].object.name, "Fence posts");
    // The posts share one mesh and are placed by instances, whose keys count from p0.
    ASSERT_EQ(fence.items[1].instances.size(), 4u);
    EXPECT_EQ(fence.items[1].instances[3].first, "p3");
    EXPECT_EQ(fence.meshes[1].asset->name, "Fence post");
    EXPECT_EQ(fence.meshes[1].asset->parts[0].indices.size(), 44u * 3u);
}

TEST(SweepOp, FencePostPositions) {
    struct Case {
        std::vector<Vec3> path;
        bool closed;
        float spacing;
        std::vector<float> xs;  // x of each post (z for the square's second side)
        size_t count;
    };
    // An open path gets a post at its end even when the last gap is short: a spacing of 2.5 on 6 m
    // gives 0, 2.5, 5 and 6, while 2 lands on the end and adds no second post there. The closed
    // square is 16 m round, so spacing 3 gives distances 0 to 15 and no end post, which would
    // stand on the first.
    const Case cases[] = {
        {{{0, 0, 0}, {6, 0, 0}}, false, 2.0f, {0, 2, 4, 6}, 4},
        {{{0, 0, 0}, {6, 0, 0}}, false, 2.5f, {0, 2.5f, 5, 6}, 4},
        {{{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, true, 3.0f, {0, 3, 4, 3, 0, 0}, 6},
    };
    for (const Case& c : cases) {
        const std::vector<Transform> posts = fence_post_transforms(c.path, c.closed, c.spacing).value();
        ASSERT_EQ(posts.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) EXPECT_NEAR(posts[i].position.x, c.xs[i], 1e-5f) << i;
    }
    const std::vector<Transform> square = fence_post_transforms(cases[2].path, true, 3.0f).value();
    EXPECT_NEAR(square[2].position.z, 2.0f, 1e-5f);  // path distance 6: 2 m up the second side
    // Posts turn with the path: travel along +Z is a rotation of -90 about y, travel along +X is
    // 0, and the end post keeps the direction of the last segment.
    EXPECT_NEAR(square[2].rotation.y, -90.0f, 1e-4f);
    EXPECT_EQ(fence_post_transforms(cases[0].path, false, 2.0f).value()[3].rotation.y, 0.0f);
}

TEST(BuildingShellOp, DefaultOpenings) {
    const OpeningLayout layout;
    // The door comes first, centred between 0.3 and 7.7: 4.0 ± 0.6. Windows follow floor by floor,
    // 3 m apart around the same middle, at 2.5 and 5.5, so they miss the door; the second floor
    // repeats them 3 m higher.
    const std::vector<Opening> first = layout_openings(layout, true, 0.3f, 7.7f, 2, 3.0f);
    ASSERT_EQ(first.size(), 5u);
    const Opening expected[] = {{3.4f, 4.6f, 0.0f, 2.2f},
                                {1.9f, 3.1f, 0.9f, 2.3f},
                                {4.9f, 6.1f, 0.9f, 2.3f},
                                {1.9f, 3.1f, 3.9f, 5.3f},
                                {4.9f, 6.1f, 3.9f, 5.3f}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(first[i].start, expected[i].start, 1e-5f) << i;
        EXPECT_NEAR(first[i].end, expected[i].end, 1e-5f) << i;
        EXPECT_NEAR(first[i].bottom, expected[i].bottom, 1e-5f) << i;
        EXPECT_NEAR(first[i].top, expected[i].top, 1e-5f) << i;
    }
    const std::vector<Opening> side = layout_openings(layout, false, 0.3f, 5.7f, 2, 3.0f);
    ASSERT_EQ(side.size(), 4u);
    EXPECT_NEAR(side[0].start, 0.9f, 1e-5f);
    EXPECT_NEAR(side[1].end, 5.1f, 1e-5f);

    struct Case {
        OpeningLayout layout;
        float end;
        size_t count;
    };
    OpeningLayout no_windows;
    no_windows.window_width = 0.0f;
    OpeningLayout wide_door;
    wide_door.door_width = 10.0f;
    OpeningLayout dense;
    dense.window_spacing = 0.5f;
    dense.door_width = 0.0f;
    // A window width of 0 leaves just the door. A 10 m door does not fit the 7.4 m wall and is
    // left out, while the four windows stay. On the very long wall the number of windows stops at
    // 400 for both floors together.
    const Case cases[] = {{no_windows, 7.7f, 1}, {wide_door, 7.7f, 4}, {dense, 1000.0f, 400}};
    for (const Case& c : cases)
        EXPECT_EQ(layout_openings(c.layout, true, 0.3f, c.end, 2, 3.0f).size(), c.count);

    OpeningLayout tall;
    tall.window_height = 5.0f;
    tall.door_height = 5.0f;
    // Openings are cut at 2.7, which leaves 0.3 m of wall below the 3 m floor height. Otherwise
    // the door would reach 5.0 and the window 0.9 + 5 = 5.9.
    const std::vector<Opening> cut = layout_openings(tall, true, 0.3f, 7.7f, 1, 3.0f);
    EXPECT_NEAR(cut[0].top, 2.7f, 1e-5f);
    EXPECT_NEAR(cut.back().top, 2.7f, 1e-5f);
}

TEST(BuildingShellOp, OutputsAndMessages) {
    OpFixture fixture;
    const OpOutput building = fixture.run("building_shell").value();
    ASSERT_EQ(building.items.size(), 2u);
    EXPECT_EQ(building.items[0].key, "walls");
    EXPECT_EQ(building.items[0].object.name, "Building walls");
    EXPECT_EQ(building.items[1].key, "floors");
    // The first mesh has two parts: the walls, two floors of 3 m, and a second part that reaches
    // 0.25 m higher.
    const Bounds walls = bounds_of(building, 0, 0);
    EXPECT_EQ(walls.min, (Vec3{-4.0f, 0.0f, -3.0f}));
    EXPECT_EQ(walls.max, (Vec3{4.0f, 6.0f, 3.0f}));
    EXPECT_EQ(bounds_of(building, 0, 1).max.y, 6.25f);

    struct Case {
        std::vector<JsonMember> params;
        std::string result;
    };
    // Corners on one line enclose no area and fail like a missing corner. Walls 1 m thick on a 2 m
    // square leave no room between them. The fourth case is used again by index further down, so
    // new cases belong after it.
    const Case cases[] = {
        {{{"footprint", points({{0, 0, 0}, {1, 0, 0}})}},
         "A footprint needs at least three corners enclosing an area"},
        {{{"footprint", points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})}},
         "A footprint needs at least three corners enclosing an area"},
        {{{"footprint", points({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}})},
          {"wall_thickness", JsonValue(1.0)}},
         "Walls are thicker than the footprint allows"},
        {{{"footprint", points({{-4, 0, 3}, {4, 0, 3}, {4, 0, -3}, {-4, 0, -3}})}}, "ok"},
        {{{"floors", JsonValue(1)}, {"roof", JsonValue(false)}, {"sill_height", JsonValue(0.0)}}, "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(fixture.run("building_shell", members(c.params))), c.result);

    const OpOutput reversed = fixture.run("building_shell", members(cases[3].params)).value();
    // Listing the corners the other way round must not push the walls outwards: the outer faces
    // stay on the footprint.
    EXPECT_EQ(bounds_of(reversed, 0, 0).max, walls.max);
}

TEST(BuildingShellOp, InsetMovesCornersInwards) {
    const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    // Both edges at a corner move in by 1, so the corner (0, 0) moves to (1, 1). The result keeps
    // the order of the input corners, on which the comparison by index relies.
    const std::vector<Vec2> inner = inset_polygon(square, 1.0f, 8.0f);
    const Vec2 expected[] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(inner[i].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(inner[i].y, expected[i].y, 1e-5f);
    }
}

}  // namespace
}  // namespace zerel
