// Union-find over position ids joins the corners of every triangle; pieces
// then collect their triangles, areas, centroids and boxes in part order.
#include "core/lod/cutout_reduction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/lod/mesh_welding.h"
#include "core/lod/position_box.h"

namespace zerel {

namespace {

// Follows parents until an id is its own parent, which marks the root. On the way each visited id
// is hung on its grandparent: with the chain 3 -> 2 -> 1 -> 0, a call for 3 sets parent[3] to 1,
// steps to 1, then reaches 0.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t p) {
    while (parent[p] != p) {
        parent[p] = parent[parent[p]];  // path halving
        p = parent[p];
    }
    return p;
}

// The root with the larger id goes below the one with the smaller id.
void join(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    a = find_root(parent, a);
    b = find_root(parent, b);
    if (a == b) return;
    // Linking towards the smaller id keeps parent[p] <= p for every id, so no cycle can form and
    // the loop in find_root ends. A group's root is also its smallest position id, whatever order
    // the joins came in.
    if (a < b) {
        parent[b] = a;
    } else {
        parent[a] = b;
    }
}

Vec3d widened(const MeshVertex& vertex) {
    return {static_cast<double>(vertex.position[0]), static_cast<double>(vertex.position[1]),
            static_cast<double>(vertex.position[2])};
}

// Maps a coordinate to a cell from 0 to 1023: with min 0 and extent 10, a centroid at 5 gives
// 511.5 and thus cell 511.
uint32_t morton_cell(double centroid, double min, double extent) {
    const double v = (centroid - min) / extent * 1023.0;
    // The negated comparison also catches NaN and sends it to cell 0. Both range checks must come
    // before the cast, which is undefined for NaN and for values that do not fit.
    if (!(v > 0.0)) return 0;
    if (!(v < 1023.0)) return 1023;
    return static_cast<uint32_t>(v);
}

// Moves bit i to bit 3 * i, leaving two free bits after each for the other axes: cell 5 (binary
// 101) becomes 65 (bits 0 and 6).
uint32_t spread_bits(uint32_t cell) {
    uint32_t spread = 0;
    for (int i = 0; i < 10; ++i) spread |= ((cell >> i) & 1u) << (3 * i);
    return spread;
}

}  // namespace

// Works in two passes: the first joins positions over the whole index list, the second hands out
// triangles. They cannot be merged, since a late triangle may still connect two groups that looked
// separate.
std::vector<CutoutPiece> split_cutout_pieces(std::span<const MeshVertex> vertices,
                                             std::span<const uint32_t> indices) {
    // Connectivity goes by welded position ids, not vertex ids, so triangles that meet at a place
    // with separate vertices still land in one piece.
    const PositionWelding welding = weld_positions(vertices);
    const auto& position_of = welding.position_of;
    std::vector<uint32_t> parent(welding.first_vertex.size());
    for (uint32_t p = 0; p < parent.size(); ++p) parent[p] = p;
    // One or two left-over indices at the end form no triangle and are ignored.
    const size_t triangle_count = indices.size() / 3;
    for (size_t t = 0; t < triangle_count; ++t) {
        // Two joins through the first corner are enough to put all three corners in one group.
        const uint32_t p0 = position_of[indices[3 * t]];
        join(parent, p0, position_of[indices[3 * t + 1]]);
        join(parent, p0, position_of[indices[3 * t + 2]]);
    }

    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<CutoutPiece> pieces;
    std::vector<Vec3d> weighted;
    // UINT32_MAX marks a root whose piece has not been created yet.
    std::vector<uint32_t> piece_of_root(parent.size(), UINT32_MAX);
    for (size_t t = 0; t < triangle_count; ++t) {
        const uint32_t root = find_root(parent, position_of[indices[3 * t]]);
        if (piece_of_root[root] == UINT32_MAX) {
            piece_of_root[root] = static_cast<uint32_t>(pieces.size());
            CutoutPiece piece;
            // Pieces are created as their first triangle comes up, so at this stage number equals
            // the index in the vector; order_cutout_pieces later breaks that match.
            piece.number = static_cast<uint32_t>(pieces.size());
            // An inverted infinite box lets the first corner set both bounds through the min and
            // max below.
            piece.box_min = {kInf, kInf, kInf};
            piece.box_max = {-kInf, -kInf, -kInf};
            pieces.push_back(std::move(piece));
            weighted.push_back({});
        }
        const uint32_t index = piece_of_root[root];
        CutoutPiece& piece = pieces[index];
        const Vec3d p0 = widened(vertices[indices[3 * t]]);
        const Vec3d p1 = widened(vertices[indices[3 * t + 1]]);
        const Vec3d p2 = widened(vertices[indices[3 * t + 2]]);
        const double area = length(cross(p1 - p0, p2 - p0)) / 2.0;
        const Vec3d centroid = (p0 + p1 + p2) / 3.0;
        // A triangle without area is still listed and still widens the box; it just adds no weight
        // to the centroid.
        piece.triangles.push_back(static_cast<uint32_t>(t));
        piece.area += area;
        weighted[index] = weighted[index] + centroid * area;
        for (const Vec3d& corner : {p0, p1, p2}) {
            piece.box_min = {std::min(piece.box_min.x, corner.x), std::min(piece.box_min.y, corner.y),
                             std::min(piece.box_min.z, corner.z)};
            piece.box_max = {std::max(piece.box_max.x, corner.x), std::max(piece.box_max.y, corner.y),
                             std::max(piece.box_max.z, corner.z)};
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        CutoutPiece& piece = pieces[i];
        // Example: areas 1 and 3 with centroids at x = 0 and x = 4 give 12 / 4 = 3. A NaN area
        // fails the comparison as well and takes the box centre.
        piece.centroid =
            piece.area > 1e-30 ? weighted[i] / piece.area : (piece.box_min + piece.box_max) * 0.5;
        piece.radius = length(piece.box_max - piece.box_min) / 2.0;
    }
    return pieces;
}

// The box covers every vertex passed in, whether or not a triangle uses it. The lower limit on the
// extent keeps morton_cell from dividing by zero: on a flat axis centroid and minimum coincide,
// and the cell is 0.
PartBounds cutout_part_bounds(std::span<const MeshVertex> vertices) {
    const PositionBox box = position_box(vertices);
    const auto extent = [&](int axis) { return std::max(static_cast<double>(box.extent(axis)), 1e-12); };
    return {{box.low[0], box.low[1], box.low[2]}, {extent(0), extent(1), extent(2)}};
}

uint32_t component_morton_key(const CutoutPiece& piece, const PartBounds& bounds) {
    const uint32_t x = morton_cell(piece.centroid.x, bounds.min.x, bounds.extent.x);
    const uint32_t y = morton_cell(piece.centroid.y, bounds.min.y, bounds.extent.y);
    const uint32_t z = morton_cell(piece.centroid.z, bounds.min.z, bounds.extent.z);
    // The shifted bits do not overlap: cells x = 1, y = 0, z = 1 give 1 | 4 = 5. Ten bits per axis
    // use 30 of the 32 bits.
    return spread_bits(x) | (spread_bits(y) << 1) | (spread_bits(z) << 2);
}

// Sorts a list of indices instead of the pieces, so the triangle lists are moved once each at the
// end.
void order_cutout_pieces(std::vector<CutoutPiece>& pieces, const PartBounds& bounds) {
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // key, piece number
    keys.reserve(pieces.size());
    for (const CutoutPiece& piece : pieces)
        keys.push_back({component_morton_key(piece, bounds), piece.number});
    std::vector<uint32_t> order(pieces.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Pairs compare by key first, then by number. As piece numbers are distinct, no two entries
    // tie, and the result does not depend on std::sort being unstable.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<CutoutPiece> sorted;
    sorted.reserve(pieces.size());
    for (uint32_t i : order) sorted.push_back(std::move(pieces[i]));
    pieces = std::move(sorted);
}

// Kept pieces are copied in their input order, so a spatially ordered input gives an ordered
// result that can be fed into another step. Areas 4, 2, 1, 3, 9 keep 4, 3 and 9. A single piece is
// kept as it is, with dropped_radius 0.
CutoutStep cutout_reduction_step(const std::vector<CutoutPiece>& pieces) {
    CutoutStep step;
    const auto drop = [&](const CutoutPiece& piece) {
        if (piece.radius > step.dropped_radius) step.dropped_radius = piece.radius;
    };
    for (size_t i = 0; i < pieces.size(); i += 2) {
        if (i + 1 == pieces.size()) {
            step.kept.push_back(pieces[i]);
            break;
        }
        const CutoutPiece& first = pieces[i];
        const CutoutPiece& second = pieces[i + 1];
        // The second wins when the first is smaller or the areas do not compare.
        const bool keep_first = first.area >= second.area;
        step.kept.push_back(keep_first ? first : second);
        drop(keep_first ? second : first);
    }
    for (const CutoutPiece& piece : step.kept) step.kept_triangles += piece.triangles.size();
    return step;
}

std::vector<uint32_t> cutout_level_indices(const std::vector<CutoutPiece>& kept,
                                           std::span<const uint32_t> indices) {
    std::vector<uint32_t> triangles;
    for (const CutoutPiece& piece : kept)
        triangles.insert(triangles.end(), piece.triangles.begin(), piece.triangles.end());
    // The kept pieces arrive in spatial order, so their triangles are mixed; sorting restores the
    // part's order. Kept triangles 7 and 2 yield indices 6 to 8, then 21 to 23.
    std::sort(triangles.begin(), triangles.end());
    std::vector<uint32_t> level;
    level.reserve(triangles.size() * 3);
    for (uint32_t t : triangles)
        level.insert(level.end(), indices.begin() + 3 * t, indices.begin() + 3 * t + 3);
    return level;
}

}  // namespace zerel
