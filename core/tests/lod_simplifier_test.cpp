// The quadric simplifier: welding and locks, the collapse test's topological
// and geometric refusals, hard corners and seams, degenerate triangles.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "core/lod/mesh_welding.h"
#include "core/lod/quadric_simplifier.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel {
namespace {

using test::lod_vertex;

// The simplifier reads the part's vertices while it works: the part must outlive it.
QuadricSimplifier simplifier_of(const MeshPart& part) {
    return QuadricSimplifier(part.vertices, part.indices);
}
// A temporary part would die at the end of the statement and leave the simplifier with dangling
// vertices. Deleting this overload turns such a call into a compile error.
QuadricSimplifier simplifier_of(MeshPart&& part) = delete;

TEST(LodWelding, NegativeZeroWeldsAndNothingElseDoes) {
    const std::vector<MeshVertex> vertices = {
        lod_vertex(0, 1, 2), lod_vertex(-0.0f, 1, 2), lod_vertex(0, 1, 2, 1, 0, 0),
        lod_vertex(0, 1, std::nextafter(2.0f, 3.0f)), lod_vertex(0, 1, 2, 0, 0, 1, 0, -0.0f)};
    const PositionWelding positions = weld_positions(vertices);
    // Position numbers are dense and follow first appearance: vertex 3, one float step higher in
    // z, opens position 1. The -0 in vertex 1 makes no difference.
    EXPECT_EQ(positions.position_of, (std::vector<uint32_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(positions.first_vertex, (std::vector<uint32_t>{0, 3}));
    // Here the labels are vertex indices, each naming the first equal vertex. Vertex 2 shares the
    // position but has its own normal and stays apart; vertex 4 differs only by a -0 in uv and
    // joins vertex 0.
    EXPECT_EQ(weld_vertices(vertices, positions), (std::vector<uint32_t>{0, 0, 2, 3, 0}));
}

TEST(LodSimplifier, TetrahedronAllowsNoCollapse) {
    const MeshPart tetrahedron = test::lod_tetrahedron();
    QuadricSimplifier simplifier = simplifier_of(tetrahedron);
    EXPECT_EQ(simplifier.live_count(), 4u);
    for (uint32_t s = 0; s < 4; ++s) {
        // The surface is closed and has no border, so no lock explains the refusals below.
        // Collapsing an edge would remove two of the four triangles and leave the other two back
        // to back on the same three corners.
        EXPECT_FALSE(simplifier.locked(s));
        for (uint32_t t = 0; t < 4; ++t) {
            if (s != t) {
                EXPECT_FALSE(simplifier.collapse_allowed(s, t)) << s << " onto " << t;
            }
        }
    }
    simplifier.prime();
    // A target of 0 cannot be reached here; the call has to end by itself once no collapse is
    // possible.
    simplifier.collapse_until(0);
    EXPECT_EQ(simplifier.live_count(), 4u);
}

TEST(LodSimplifier, GridBorderStaysFixed) {
    const int columns = 24;
    const int rows = 20;
    const MeshPart grid = test::lod_grid(columns, rows);
    QuadricSimplifier simplifier = simplifier_of(grid);
    simplifier.prime();
    // The grid starts at 960 triangles, and the targets shrink on one simplifier, so each round
    // continues from the last. The 88 border vertices alone need at least 86 triangles, which puts
    // 60 out of reach; hence the final check asks only for fewer than 240.
    for (uint64_t target : {480u, 240u, 120u, 60u}) {
        simplifier.collapse_until(target);
        for (int y = 0; y <= rows; ++y) {
            for (int x = 0; x <= columns; ++x) {
                const bool border = x == 0 || y == 0 || x == columns || y == rows;
                // Grid vertices have distinct positions, so a position number equals the vertex
                // index, row by row.
                const uint32_t p = uint32_t(y * (columns + 1) + x);
                EXPECT_EQ(simplifier.locked(p), border) << x << "," << y;
                if (border) {
                    EXPECT_FALSE(simplifier.removed(p)) << x << "," << y << " at target " << target;
                }
            }
        }
    }
    EXPECT_LT(simplifier.live_count(), 240u);
}

TEST(LodSimplifier, HardCornersStayAndSeamsMoveAlongThemselves) {
    const MeshPart cube = test::lod_hard_cube(6);
    QuadricSimplifier simplifier = simplifier_of(cube);
    simplifier.prime();
    simplifier.collapse_until(0);
    // The cube has 6 × 72 = 432 triangles, so fewer than 108 must remain.
    EXPECT_LT(simplifier.live_count(), cube.indices.size() / 3 / 4);
    // Needed before the remap is read below: after many collapses, the position one moved to may
    // itself have been removed.
    simplifier.resolve_remap();
    // Counts the coordinates at exactly ±1: three at a corner, two along an edge, one inside a
    // face. Exact comparison works because the mesh builder reaches both ends without rounding.
    const auto on_edges = [](const MeshVertex& v) {
        int on_face_planes = 0;
        for (float c : v.position) on_face_planes += std::abs(c) == 1.0f ? 1 : 0;
        return on_face_planes;
    };
    // Welding again gives the test a vertex for each position number; it relies on the simplifier
    // numbering positions in the same way.
    const PositionWelding welding = weld_positions(cube.vertices);
    int moved_seam_positions = 0;
    for (uint32_t p = 0; p < welding.first_vertex.size(); ++p) {
        const MeshVertex& vertex = cube.vertices[welding.first_vertex[p]];
        if (on_edges(vertex) == 3) {
            EXPECT_FALSE(simplifier.removed(p)) << "corner " << p;
        }
        if (on_edges(vertex) != 2 || !simplifier.removed(p)) continue;
        ++moved_seam_positions;
        // A seam position lands on the same cube edge: the two coordinates at
        // ±1 stay the same.
        const MeshVertex& target = cube.vertices[welding.first_vertex[simplifier.remap(p)]];
        for (int axis = 0; axis < 3; ++axis) {
            if (std::abs(vertex.position[axis]) == 1.0f) {
                EXPECT_EQ(vertex.position[axis], target.position[axis]) << "seam position " << p;
            }
        }
    }
    // Without this the loop would also pass if no seam position had ever moved.
    EXPECT_GT(moved_seam_positions, 0);
}

// One triangle (s, t, c) that dies, one triangle (s, a, b) whose corner s
// moves to t: only the moved triangle decides the geometric rules.
TEST(LodSimplifier, CollapseTestGeometry) {
    struct Case {
        const char* name;
        float s[3];
        float t[3];
        bool allowed;
    };
    // Triangle (p, a, b) with a = (0,0), b = (1,0), p = (0.5, h): quality
    // 2√3·h / (1.5 + 2h²); h 0.1331 → 0.30, h 0.0130 → 0.030, h 0.01735 → 0.040.
    const Case cases[] = {
        {"quality 0.3 to 0.04 is refused", {0.5f, 0.1331f, 0}, {0.5f, 0.01735f, 0}, false},
        {"quality 0.03 to 0.04 is allowed", {0.5f, 0.0130f, 0}, {0.5f, 0.01735f, 0}, true},
        {"quality 0.3 to 0.3 is allowed", {0.5f, 0.1331f, 0}, {0.5f, 0.1331f, 0.001f}, true},
        {"a flip is refused", {0.5f, 0.3f, 0}, {0.5f, -0.3f, 0}, false},
        {"a collapse to zero area is refused", {0.5f, 0.3f, 0}, {0.25f, 0, 0}, false},
        {"a turn by about 84 degrees is refused", {0.5f, 0.3f, 0}, {0.5f, 0.1f, 1.0f}, false},
        {"a turn by 45 degrees is allowed", {0.5f, 0.3f, 0}, {0.5f, 0.5f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        MeshPart part;
        // The order is s, t, c, a, b. Collapsing 0 onto 1 kills triangle (0, 1, 2) and turns (0,
        // 3, 4) into (t, a, b).
        part.vertices = {lod_vertex(c.s[0], c.s[1], c.s[2]), lod_vertex(c.t[0], c.t[1], c.t[2]),
                         lod_vertex(0.8f, 0.9f, 0), lod_vertex(0, 0, 0), lod_vertex(1, 0, 0)};
        part.indices = {0, 1, 2, 0, 3, 4};
        QuadricSimplifier simplifier = simplifier_of(part);
        // A vertex mapping exists in every case, so a refusal below comes from the geometry.
        EXPECT_TRUE(simplifier.map_collapse_vertices(0, 1).has_value()) << c.name;
        // The first two cases end at the same quality of 0.04 and differ only in where they start,
        // so a poor result is refused for the drop, not for being poor. With a and b on the x
        // axis, the turn is the angle of t in the yz plane: (0.1, 1) gives about 84 degrees, (0.5,
        // 0.5) gives 45. Every edge here has a single triangle, yet three cases are allowed: this
        // test does not refuse a border position.
        EXPECT_EQ(simplifier.collapse_allowed(0, 1), c.allowed) << c.name;
    }
}

TEST(LodSimplifier, VertexMapping) {
    // A seam: positions 0 and 1 each carry two vertices (uv differs across the seam).
    MeshPart part;
    part.vertices = {lod_vertex(0, 0, 0, 0, 0, 1, 0, 0),
                     lod_vertex(0, 0, 0, 0, 0, 1, 1, 0),
                     lod_vertex(1, 0, 0, 0, 0, 1, 0, 1),
                     lod_vertex(1, 0, 0, 0, 0, 1, 1, 1),
                     lod_vertex(0.5f, 1, 0),
                     lod_vertex(0.5f, -1, 0)};
    // One triangle lies on each side of the seam: the first uses vertices 0 and 2, the second 3
    // and 1.
    part.indices = {0, 2, 4, 3, 1, 5};
    QuadricSimplifier simplifier = simplifier_of(part);
    const auto mapping = simplifier.map_collapse_vertices(0, 1);
    // Each vertex of the source needs a target vertex from a triangle they share, so 0 goes to 2
    // and 1 to 3. Pairing 0 with 3 would pull uv values across the seam.
    ASSERT_TRUE(mapping.has_value());
    ASSERT_EQ(mapping->count, 2u);
    EXPECT_EQ(mapping->pairs[0].source_vertex, 0u);
    EXPECT_EQ(mapping->pairs[0].target_vertex, 2u);
    EXPECT_EQ(mapping->pairs[1].source_vertex, 1u);
    EXPECT_EQ(mapping->pairs[1].target_vertex, 3u);
    // Position 0 shares no triangle with position 2 (the apex 0.5,1) on its
    // second vertex, so that vertex has no replacement there.
    EXPECT_FALSE(simplifier.map_collapse_vertices(0, 2).has_value());
    // Positions that share no triangle have no mapping.
    EXPECT_FALSE(simplifier.map_collapse_vertices(2, 3).has_value());
}

TEST(LodSimplifier, DegenerateTrianglesAreNeverLive) {
    MeshPart part = test::lod_grid(4, 4);
    const size_t built = part.indices.size() / 3;
    part.indices.insert(part.indices.end(), {0, 0, 1});
    part.vertices.push_back(part.vertices[6]);  // a second vertex at an existing position
    // The new vertex is number 25, a copy of 6. All three indices differ, but only two positions
    // do, so the check has to compare positions, not indices.
    part.indices.insert(part.indices.end(), {6, uint32_t(part.vertices.size() - 1), 7});
    QuadricSimplifier simplifier = simplifier_of(part);
    EXPECT_EQ(simplifier.live_count(), built);
    size_t distinct = 0;
    for (size_t t = 0; t < simplifier.built_triangle_count(); ++t)
        distinct += simplifier.built_triangle(t) ? 1 : 0;
    EXPECT_EQ(distinct, built);
    const std::vector<uint32_t> indices = simplifier.current_indices();
    // The bad triangles were added last, so what remains is exactly the start of the list, in the
    // same order and with the same first corners.
    EXPECT_EQ(indices, std::vector<uint32_t>(part.indices.begin(), part.indices.begin() + 3 * built));
}

TEST(LodSimplifier, SphereSimplifiesAndKeepsItsVertices) {
    const MeshPart sphere = test::lod_sphere(24, 32);
    QuadricSimplifier simplifier = simplifier_of(sphere);
    simplifier.prime();
    simplifier.collapse_until(200);
    // The sphere starts at 1,472 triangles. A collapse on a closed surface removes two at once, so
    // the count may end below the target.
    EXPECT_LE(simplifier.live_count(), 200u);
    const std::vector<uint32_t> indices = simplifier.current_indices();
    EXPECT_EQ(indices.size(), simplifier.live_count() * 3);
    // Live triangles keep three different corners, and the indices still point into the part's own
    // vertices: simplifying picks among them and adds none.
    for (size_t i = 0; i < indices.size(); i += 3) {
        const std::set<uint32_t> corners = {indices[i], indices[i + 1], indices[i + 2]};
        EXPECT_EQ(corners.size(), 3u);
        for (uint32_t v : corners) EXPECT_LT(v, sphere.vertices.size());
    }
}

}  // namespace
}  // namespace zerel
