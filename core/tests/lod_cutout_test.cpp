// Cutout reduction: pieces joined through shared positions, Morton keys,
// pairing of neighbours that keeps the larger piece, level indices.
#include <gtest/gtest.h>

#include "core/lod/cutout_reduction.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel {
namespace {

using test::add_lod_quad;
using test::lod_vertex;

// The centroid keeps its default, so these pieces suit the reduction step and the level indices,
// but not Morton ordering, which reads it.
CutoutPiece piece_with(uint32_t number, double area, double radius, std::vector<uint32_t> triangles) {
    CutoutPiece piece;
    piece.number = number;
    piece.area = area;
    piece.radius = radius;
    piece.triangles = std::move(triangles);
    return piece;
}

// Keeps the order of the pieces, so comparing its result checks order as well as membership.
std::vector<uint32_t> numbers(const std::vector<CutoutPiece>& pieces) {
    std::vector<uint32_t> out;
    for (const CutoutPiece& piece : pieces) out.push_back(piece.number);
    return out;
}

TEST(LodCutout, PiecesJoinThroughSharedPositions) {
    MeshPart separate;
    add_lod_quad(separate, 0, 0, 0, 1);
    add_lod_quad(separate, 2, 0, 0, 1);
    EXPECT_EQ(split_cutout_pieces(separate.vertices, separate.indices).size(), 2u);

    // The second quad's first corner lies on the first quad's corner (1, 1)
    // with another normal and uv: still one piece.
    MeshPart touching;
    add_lod_quad(touching, 0, 0, 0, 1);
    add_lod_quad(touching, 1, 1, 0, 1);
    // Each quad appends four vertices, so vertex 4 is the second quad's first corner. Changing its
    // normal and uv means joining by whole vertices would find two pieces; only joining by
    // position gives one.
    touching.vertices[4].normal = {1, 0, 0};
    touching.vertices[4].uv = {0.5f, 0.5f};
    const auto pieces = split_cutout_pieces(touching.vertices, touching.indices);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].triangles, (std::vector<uint32_t>{0, 1, 2, 3}));
    // Two unit quads give area 2. Their centres at x 0.5 and 1.5 weigh the same, so the centroid
    // is at 1.0. The radius is half the diagonal of the box from (0, 0) to (2, 2).
    EXPECT_DOUBLE_EQ(pieces[0].area, 2.0);
    EXPECT_DOUBLE_EQ(pieces[0].centroid.x, 1.0);
    EXPECT_DOUBLE_EQ(pieces[0].radius, std::sqrt(8.0) / 2);
}

TEST(LodCutout, PiecesAreNumberedByTheirFirstTriangle) {
    MeshPart part;
    add_lod_quad(part, 5, 0, 0, 1);
    add_lod_quad(part, 0, 0, 0, 2);
    // Interleave: a triangle of the second quad first.
    part.indices = {4, 5, 6, 0, 1, 2, 4, 6, 7, 0, 2, 3};
    // Triangles 0 and 2 use vertices 4 to 7, the quad of side 2. It becomes piece 0 with area 4
    // although its vertices were added last: triangle order decides the number, not vertex order.
    const auto pieces = split_cutout_pieces(part.vertices, part.indices);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].triangles, (std::vector<uint32_t>{0, 2}));
    EXPECT_DOUBLE_EQ(pieces[0].area, 4.0);
    EXPECT_EQ(pieces[1].triangles, (std::vector<uint32_t>{1, 3}));
}

TEST(LodCutout, ZeroAreaPieceTakesItsBoxCentreAndLoses) {
    MeshPart part;
    // Three points on one line span no area, so an area-weighted centroid would divide by zero.
    // The box from 0 to 2 supplies (1, 1, 1) instead.
    part.vertices = {lod_vertex(0, 0, 0), lod_vertex(1, 1, 1), lod_vertex(2, 2, 2)};
    part.indices = {0, 1, 2};
    add_lod_quad(part, 5, 5, 5, 0.001f);
    auto pieces = split_cutout_pieces(part.vertices, part.indices);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].area, 0.0);
    EXPECT_DOUBLE_EQ(pieces[0].centroid.x, 1.0);
    EXPECT_DOUBLE_EQ(pieces[0].centroid.z, 1.0);
    // The tiny quad still has an area above 0 and wins the pair. The dropped radius is then half
    // the diagonal of the degenerate piece's box, √(4 + 4 + 4) / 2, so a piece without area still
    // counts at its full size.
    const CutoutStep step = cutout_reduction_step(pieces);
    EXPECT_EQ(numbers(step.kept), (std::vector<uint32_t>{1}));
    EXPECT_DOUBLE_EQ(step.dropped_radius, std::sqrt(12.0) / 2);
}

TEST(LodCutout, MortonKeys) {
    // The second member is the extent, not the maximum. A key interleaves ten bits per axis: x
    // takes bits 0, 3, … 27, y the bits one higher, z the bits two higher. Half the x extent
    // scales to 511.5 of 1023 and drops to cell 511.
    const PartBounds bounds{{0, 0, 0}, {10, 10, 1e-12}};
    struct Case {
        Vec3d centroid;
        uint32_t key;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{10, 0, 0}, 0x09249249},             // x cell 1023
        {{10, 10, 0}, 0x1B6DB6DB},            // x and y cells 1023
        {{5, 0, 0}, 0x01249249},              // x cell 511
        {{-1, std::nan(""), 5}, 0x24924924},  // below and NaN give 0; z beyond a tiny extent 1023
    };
    for (const Case& c : cases) {
        CutoutPiece piece;
        piece.centroid = c.centroid;
        EXPECT_EQ(component_morton_key(piece, bounds), c.key) << c.centroid.x << "," << c.centroid.y;
    }
    CutoutPiece corner;
    corner.centroid = {10, 10, 1};
    // With all three cells at 1023 every one of the 30 key bits is set, the largest key there is.
    EXPECT_EQ(component_morton_key(corner, {{0, 0, 0}, {10, 10, 1}}), (1u << 30) - 1);
}

TEST(LodCutout, FlatPartHasTinyZExtent) {
    MeshPart part;
    add_lod_quad(part, 0, 0, 3, 1);
    add_lod_quad(part, 4, 0, 3, 1);
    const PartBounds bounds = cutout_part_bounds(part.vertices);
    // The floor keeps a flat axis from having extent 0, where a position relative to the box would
    // be 0 / 0.
    EXPECT_EQ(bounds.extent.z, 1e-12);
    EXPECT_EQ(bounds.extent.x, 5.0);
    EXPECT_EQ(bounds.min.z, 3.0);
}

TEST(LodCutout, ReductionStepPairsNeighbours) {
    struct Case {
        const char* name;
        std::vector<double> areas;
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        {"the larger of two stays", {1, 3}, {1}},
        {"equal areas keep the first", {2, 2}, {0}},
        {"a NaN area keeps the second", {std::nan(""), 1}, {1}},
        {"five pieces pair (A,B), (C,D) and keep E", {1, 2, 4, 3, 1}, {1, 2, 4}},
    };
    for (const Case& c : cases) {
        std::vector<CutoutPiece> pieces;
        // Each piece owns two triangles, i and i + 10, so the triangle count must be twice the
        // number of kept pieces. The NaN case shows which way the comparison leans: the first
        // piece stays only if its area is at least the second's, and that is false for NaN.
        for (uint32_t i = 0; i < c.areas.size(); ++i)
            pieces.push_back(piece_with(i, c.areas[i], i + 1.0, {i, i + 10}));
        const CutoutStep step = cutout_reduction_step(pieces);
        EXPECT_EQ(numbers(step.kept), c.kept) << c.name;
        EXPECT_EQ(step.kept_triangles, 2 * c.kept.size()) << c.name;
    }
    std::vector<CutoutPiece> five;
    // Areas fall from 10 to 6, so the first of each pair wins. Radii are 1, 2, 3, NaN and 5.
    for (uint32_t i = 0; i < 5; ++i)
        five.push_back(piece_with(i, 10.0 - i, i == 3 ? std::nan("") : 1.0 + i, {i}));
    const CutoutStep first = cutout_reduction_step(five);
    EXPECT_EQ(numbers(first.kept), (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(first.dropped_radius, 2.0);  // B's radius; D's NaN is ignored
    // The pieces 0, 2 and 4 pair anew: 0 beats 2, whose radius 3 is reported, and 4 has no partner
    // and stays.
    const CutoutStep second = cutout_reduction_step(first.kept);
    EXPECT_EQ(numbers(second.kept), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(second.dropped_radius, 3.0);
    EXPECT_EQ(cutout_reduction_step({}).dropped_radius, 0.0);
}

TEST(LodCutout, LevelIndicesFollowThePartsTriangleOrder) {
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Piece 0 holds the last triangle and piece 1 the earlier ones, so joining the pieces in list
    // order would put 9, 10, 11 first. Triangle 1 belongs to no kept piece and its indices 3, 4, 5
    // vanish.
    const std::vector<CutoutPiece> kept = {piece_with(0, 1, 1, {3}), piece_with(1, 1, 1, {0, 2})};
    EXPECT_EQ(cutout_level_indices(kept, indices), (std::vector<uint32_t>{0, 1, 2, 6, 7, 8, 9, 10, 11}));
}

TEST(LodCutout, OrderIsByKeyThenNumber) {
    MeshPart part;
    add_lod_quad(part, 9, 9, 0, 1);            // piece 0, far corner
    add_lod_quad(part, 0.003f, 0, 0, 0.001f);  // piece 1, near corner, cell 0
    add_lod_quad(part, 0, 0, 0, 0.001f);       // piece 2, near corner, cell 0 as well
    add_lod_quad(part, 5, 5, 0, 1);            // piece 3, middle
    auto pieces = split_cutout_pieces(part.vertices, part.indices);
    ASSERT_EQ(pieces.size(), 4u);
    // The box spans 0 to 10. Piece 1 has its centre near 0.0035, which scales to about 0.36 and
    // lands in cell 0 like piece 2. The tie goes to the lower number, although piece 2 is nearer
    // the corner.
    order_cutout_pieces(pieces, cutout_part_bounds(part.vertices));
    EXPECT_EQ(numbers(pieces), (std::vector<uint32_t>{1, 2, 3, 0}));
}

}  // namespace
}  // namespace zerel
