// Building, ray casting and shading of the stand-in triangle tree.
#include "core/standin/standin_tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zerel {

namespace {

// A leaf fills one TriangleBlock of four lanes, so this limit must not go above 4.
constexpr uint32_t kLeafTriangles = 4;
// Casting pops one node and pushes at most two, so the stack grows by at most one entry per level.
// Halving a 32-bit triangle count down to leaves takes about 30 levels, well under this size.
constexpr size_t kStackEntries = 64;

// IEEE total order of floats, as signed integers.
int32_t total_order_key(float f) {
    // Flipping the lower 31 bits of negative values makes larger magnitudes sort lower, and puts
    // -0 (key -1) just before +0 (key 0). Since NaNs get a key as well, std::sort receives a
    // consistent order whatever the input.
    const auto bits = std::bit_cast<int32_t>(f);
    return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
}

// Recursive median-split builder. It permutes tree.order in place and appends nodes in depth-first
// order; the box and centroid arrays are indexed by triangle number and live just for the build.
struct Builder {
    StandInTriangleTree& tree;
    std::vector<Vec3> box_min;
    std::vector<Vec3> box_max;
    std::vector<Vec3> centroid;

    // Covers order[first, first + count), where count must be at least 1. Nine triangles split
    // into 4 and 5, and the 5 into 2 and 3, giving three leaves and five nodes.
    void build(uint32_t first, uint32_t count) {
        const auto node_index = static_cast<uint32_t>(tree.nodes.size());
        TreeNode node;
        node.min = box_min[tree.order[first]];
        node.max = box_max[tree.order[first]];
        for (uint32_t i = first + 1; i < first + count; ++i) {
            node.min = component_min(node.min, box_min[tree.order[i]]);
            node.max = component_max(node.max, box_max[tree.order[i]]);
        }
        node.first = first;
        node.count = count;
        // Stored before the recursion so that the first child always follows directly at
        // node_index + 1; the walk and the ray cast rely on that.
        tree.nodes.push_back(node);
        if (count <= kLeafTriangles) return;

        Vec3 lo = centroid[tree.order[first]];
        Vec3 hi = lo;
        for (uint32_t i = first + 1; i < first + count; ++i) {
            lo = component_min(lo, centroid[tree.order[i]]);
            hi = component_max(hi, centroid[tree.order[i]]);
        }
        const Vec3 extent = hi - lo;
        int axis = 0;
        // Picks the axis along which the centroids spread furthest. Ties go to x first and then to
        // y: extents (1, 2, 2) choose y.
        if (extent.y > extent.x || extent.z > extent.x) axis = extent.y >= extent.z ? 1 : 2;
        auto begin = tree.order.begin() + first;
        std::sort(begin, begin + count, [&](uint32_t a, uint32_t b) {
            const int32_t ka = total_order_key(centroid[a][axis]);
            const int32_t kb = total_order_key(centroid[b][axis]);
            // The triangle number breaks ties, because std::sort does not keep equal elements in
            // order and the tree would otherwise depend on the library.
            return ka != kb ? ka < kb : a < b;
        });
        const uint32_t half = count / 2;
        build(first, half);
        // The node is reached by index, since the recursion may have reallocated the vector. A
        // count of 0 marks an inner node, and the second child's index is known only once the
        // whole first subtree has been appended.
        tree.nodes[node_index].count = 0;
        tree.nodes[node_index].second_child = static_cast<uint32_t>(tree.nodes.size());
        build(first + half, count - half);
    }
};

// Interpolates one three-float vertex field, chosen by member pointer. b1 and b2 weigh corners 1
// and 2, and corner 0 takes the rest, the same convention as in RayHit.
Vec3 barycentric(const StandInTriangle& t, float b1, float b2,
                 const std::array<float, 3> MeshVertex::*field) {
    const float w0 = 1.0f - b1 - b2;
    return to_vec3(t.corners[0].*field) * w0 + to_vec3(t.corners[1].*field) * b1 +
           to_vec3(t.corners[2].*field) * b2;
}

// Each bound keeps both children side by side, so the packed box test can fetch a pair with one
// load.
void set_child_box(WalkNode& walk, int lane, const TreeNode& child) {
    walk.min_x[lane] = child.min.x;
    walk.min_y[lane] = child.min.y;
    walk.min_z[lane] = child.min.z;
    walk.max_x[lane] = child.max.x;
    walk.max_y[lane] = child.max.y;
    walk.max_z[lane] = child.max.z;
}

// The walk nodes and triangle blocks, derived from the finished nodes.
void build_walk(StandInTriangleTree& tree) {
    // Walk nodes share their indices with tree.nodes, so child links and stack entries work for
    // both arrays.
    tree.walk.resize(tree.nodes.size());
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        const TreeNode& node = tree.nodes[n];
        WalkNode& walk = tree.walk[n];
        walk.first = node.first;
        walk.count = node.count;
        walk.second_child = node.second_child;
        if (node.count == 0) {
            // An inner node carries its children's boxes, so one visit tests both without touching
            // the children. A leaf needs no box here, because its parent has already tested it.
            set_child_box(walk, 0, tree.nodes[n + 1]);
            set_child_box(walk, 1, tree.nodes[node.second_child]);
            continue;
        }
        walk.block = static_cast<uint32_t>(tree.blocks.size());
        // Lanes without a triangle keep zero edges. Their determinant is 0, so block_hits rejects
        // them and needs no lane count.
        TriangleBlock block{};
        for (uint32_t lane = 0; lane < node.count; ++lane) {
            // Lane k holds the triangle at order[first + k]; the ray cast uses the same sum to
            // turn a lane back into a triangle.
            const StandInTriangle& t = tree.triangles[tree.order[node.first + lane]];
            const Vec3 p0 = to_vec3(t.corners[0].position);
            const Vec3 e1 = to_vec3(t.corners[1].position) - p0;
            const Vec3 e2 = to_vec3(t.corners[2].position) - p0;
            for (int a = 0; a < 3; ++a) {
                block.p0[a][lane] = p0[a];
                block.e1[a][lane] = e1[a];
                block.e2[a][lane] = e2[a];
            }
        }
        tree.blocks.push_back(block);
    }
}

}  // namespace

// Decodes both forms of the cutoff: 0.3 stays 0.3, -1.75 means 0.75, and -1.3 means 0.3 but is
// raised to 0.5, the least value used for the negative form.
float effective_alpha_cutoff(float code) { return code >= 0.0f ? code : std::max(-1.0f - code, 0.5f); }

std::optional<Vec3> try_normalize(Vec3 v) {
    // A zero vector gives an infinite inverse, an infinite length gives 0 and NaN stays NaN. All
    // three return nothing, which lets each caller choose its own fallback direction.
    const float inverse = 1.0f / length(v);
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return std::nullopt;
    return v * inverse;
}

// Copies the corners of each triangle, so the tree does not refer to the vertex or index spans
// afterwards. Every index must lie within `vertices`, and one or two leftover indices at the end
// are ignored.
StandInTriangleTree build_standin_tree(std::span<const MeshVertex> vertices,
                                       std::span<const uint32_t> indices, const StandInMaterial& material) {
    StandInTriangleTree tree;
    tree.material = material;
    tree.cutoff = effective_alpha_cutoff(material.alpha_cutoff_code);
    const size_t count = indices.size() / 3;
    tree.triangles.resize(count);
    Builder builder{tree, {}, {}, {}};
    builder.box_min.resize(count);
    builder.box_max.resize(count);
    builder.centroid.resize(count);
    tree.order.resize(count);
    for (size_t i = 0; i < count; ++i) {
        StandInTriangle& t = tree.triangles[i];
        for (int c = 0; c < 3; ++c) t.corners[c] = vertices[indices[i * 3 + c]];
        const Vec3 p0 = to_vec3(t.corners[0].position);
        const Vec3 p1 = to_vec3(t.corners[1].position);
        const Vec3 p2 = to_vec3(t.corners[2].position);
        builder.box_min[i] = component_min(component_min(p0, p1), p2);
        builder.box_max[i] = component_max(component_max(p0, p1), p2);
        // The split uses the middle of the triangle's box rather than the mean of its corners.
        builder.centroid[i] = (builder.box_min[i] + builder.box_max[i]) / 2.0f;
        tree.order[i] = static_cast<uint32_t>(i);
    }
    // Without triangles no node is created, which cast_standin_ray takes as a miss. The walk data
    // must come last, because it copies the finished nodes and the final order.
    if (count > 0) builder.build(0, static_cast<uint32_t>(count));
    build_walk(tree);
    return tree;
}

namespace {

// The texture coordinate of a point on a triangle, with the material's
// scale and offset applied.
std::array<float, 2> material_uv(const StandInTriangleTree& tree, const StandInTriangle& t, float b1,
                                 float b2) {
    const float w0 = 1.0f - b1 - b2;
    const float u = t.corners[0].uv[0] * w0 + t.corners[1].uv[0] * b1 + t.corners[2].uv[0] * b2;
    const float v = t.corners[0].uv[1] * w0 + t.corners[1].uv[1] * b1 + t.corners[2].uv[1] * b2;
    return {u * tree.material.uv_scale + tree.material.uv_offset[0],
            v * tree.material.uv_scale + tree.material.uv_offset[1]};
}

// Decides whether a hit point is solid. A texel alpha of 0.8, opacity 1 and vertex alpha 0.5 give
// 0.4, which fails a cutoff of 0.5; a product equal to the cutoff passes.
bool passes_alpha(const StandInTriangleTree& tree, const StandInTriangle& t, float b1, float b2) {
    const std::array<float, 2> uv = material_uv(tree, t, b1, b2);
    const float texel_alpha = sample_texture_alpha(tree.material.albedo, uv[0], uv[1]);
    const float w0 = 1.0f - b1 - b2;
    const float vertex_alpha =
        t.corners[0].color[3] * w0 + t.corners[1].color[3] * b1 + t.corners[2].color[3] * b2;
    const float alpha = texel_alpha * tree.material.opacity * vertex_alpha;
    return tree.cutoff <= alpha;  // a NaN product fails
}

}  // namespace

namespace {

// The slab distances of one axis, smaller first.
inline void axis_slab(float lo_bound, float hi_bound, float o, float inv, float& lo, float& hi) {
    // A negative direction component makes the upper bound the nearer one, hence the ordering
    // below.
    const float t1 = (lo_bound - o) * inv;
    const float t2 = (hi_bound - o) * inv;
    lo = t1 < t2 ? t1 : t2;
    hi = t1 < t2 ? t2 : t1;
}

// Entry distance of the ray into a box, or NaN when the box is missed within
// `limit`: tnear = max(0, the largest slab minimum), tfar = the smallest slab
// maximum (a NaN one stays), then at most `limit`.
inline float slab_entry(float min_x, float min_y, float min_z, float max_x, float max_y, float max_z, Vec3 o,
                        Vec3 inv, float limit) {
    float lx, hx, ly, hy, lz, hz;
    axis_slab(min_x, max_x, o.x, inv.x, lx, hx);
    axis_slab(min_y, max_y, o.y, inv.y, ly, hy);
    axis_slab(min_z, max_z, o.z, inv.z, lz, hz);
    float tnear = 0.0f;
    // Written as "larger than" so that a NaN slab minimum leaves tnear unchanged.
    if (lx > tnear) tnear = lx;
    if (ly > tnear) tnear = ly;
    if (lz > tnear) tnear = lz;
    float tfar = hx;
    if (hy < tfar || std::isnan(hy)) tfar = hy;
    if (hz < tfar || std::isnan(hz)) tfar = hz;
    if (limit < tfar) tfar = limit;
    // Touching counts as a hit: a flat box has equal entry and exit distances and must still be
    // entered. NaN as the miss value can't be confused with a real distance, which is 0 or more.
    if (tnear > tfar || std::isnan(tfar)) return std::numeric_limits<float>::quiet_NaN();
    return tnear;
}

#if defined(__SSE2__)
inline __m128 load_pair(const float* pair) {
    // Reads exactly two floats into the lower lanes and zeroes the upper ones, whose results are
    // not used.
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair)));
}

// slab_entry of both children at once (lanes 0 and 1), value for value: the
// packed minimum and maximum pick their operands as the scalar comparisons do.
inline void child_entries(const WalkNode& node, __m128 ox, __m128 oy, __m128 oz, __m128 ix, __m128 iy,
                          __m128 iz, float limit, float& first, float& second) {
    // The operand order in this function matters: the packed minimum and maximum return their
    // second operand when either is NaN. Swapping operands would change which boxes are entered
    // compared with slab_entry.
    const __m128 ax = _mm_mul_ps(_mm_sub_ps(load_pair(node.min_x), ox), ix);
    const __m128 bx = _mm_mul_ps(_mm_sub_ps(load_pair(node.max_x), ox), ix);
    const __m128 ay = _mm_mul_ps(_mm_sub_ps(load_pair(node.min_y), oy), iy);
    const __m128 by = _mm_mul_ps(_mm_sub_ps(load_pair(node.max_y), oy), iy);
    const __m128 az = _mm_mul_ps(_mm_sub_ps(load_pair(node.min_z), oz), iz);
    const __m128 bz = _mm_mul_ps(_mm_sub_ps(load_pair(node.max_z), oz), iz);
    // lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1.
    const __m128 hx = _mm_max_ps(bx, ax), hy = _mm_max_ps(by, ay), hz = _mm_max_ps(bz, az);
    __m128 tnear = _mm_max_ps(_mm_min_ps(ax, bx), _mm_setzero_ps());
    tnear = _mm_max_ps(_mm_min_ps(ay, by), tnear);
    tnear = _mm_max_ps(_mm_min_ps(az, bz), tnear);
    // The packed minimum can drop a NaN held in its first operand, so NaN slab maxima are
    // collected separately and forced to a miss.
    const __m128 nan_far =
        _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(hx, hx), _mm_cmpunord_ps(hy, hy)), _mm_cmpunord_ps(hz, hz));
    const __m128 tfar = _mm_min_ps(_mm_min_ps(hx, hy), hz);
    const __m128 miss =
        _mm_or_ps(_mm_or_ps(nan_far, _mm_cmpgt_ps(tnear, tfar)), _mm_cmpgt_ps(tnear, _mm_set1_ps(limit)));
    // Selects per lane without branching: the entry distance where the box is hit, NaN where it is
    // missed.
    const __m128 entry = _mm_or_ps(_mm_andnot_ps(miss, tnear), _mm_and_ps(miss, _mm_set1_ps(std::nanf(""))));
    alignas(16) float out[4];
    _mm_store_ps(out, entry);
    first = out[0];
    second = out[1];
}
#endif

// The ray's Moller-Trumbore candidates among one block's four lanes: bit k
// of the result is set when lane k is hit with 1e-5 < t (limits apart).
struct LaneHits {
    // Filled for the lanes set in the returned mask; other lanes may hold leftovers or nothing at
    // all, so read them through the mask.
    alignas(16) float b1[4];
    alignas(16) float b2[4];
    alignas(16) float t[4];
};

#if defined(__SSE2__)
// Lane for lane the same operations, in the same order, as the scalar test.
struct RayLanes {
    __m128 ox, oy, oz, dx, dy, dz;
    RayLanes(Vec3 o, Vec3 d)
        : ox(_mm_set1_ps(o.x)),
          oy(_mm_set1_ps(o.y)),
          oz(_mm_set1_ps(o.z)),
          dx(_mm_set1_ps(d.x)),
          dy(_mm_set1_ps(d.y)),
          dz(_mm_set1_ps(d.z)) {}
};

inline __m128 dot3(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

inline int block_hits(const TriangleBlock& b, const RayLanes& r, LaneHits& out) {
    const __m128 e1x = _mm_load_ps(b.e1[0]), e1y = _mm_load_ps(b.e1[1]), e1z = _mm_load_ps(b.e1[2]);
    const __m128 e2x = _mm_load_ps(b.e2[0]), e2y = _mm_load_ps(b.e2[1]), e2z = _mm_load_ps(b.e2[2]);
    const __m128 pvx = _mm_sub_ps(_mm_mul_ps(r.dy, e2z), _mm_mul_ps(r.dz, e2y));
    const __m128 pvy = _mm_sub_ps(_mm_mul_ps(r.dz, e2x), _mm_mul_ps(r.dx, e2z));
    const __m128 pvz = _mm_sub_ps(_mm_mul_ps(r.dx, e2y), _mm_mul_ps(r.dy, e2x));
    const __m128 det = dot3(e1x, e1y, e1z, pvx, pvy, pvz);
    // Clearing the sign bit gives the absolute value, so triangles are hit from both sides.
    const __m128 abs_det = _mm_andnot_ps(_mm_set1_ps(-0.0f), det);
    // The negated comparison lets a NaN determinant through, as the scalar test does; the range
    // check on b1 then rejects it.
    __m128 ok = _mm_cmpnlt_ps(abs_det, _mm_set1_ps(1e-12f));
    // Divides in all lanes, including those with a determinant of 0. Their infinities or NaNs do
    // no harm, because `ok` has already excluded them.
    const __m128 f = _mm_div_ps(_mm_set1_ps(1.0f), det);
    const __m128 tvx = _mm_sub_ps(r.ox, _mm_load_ps(b.p0[0]));
    const __m128 tvy = _mm_sub_ps(r.oy, _mm_load_ps(b.p0[1]));
    const __m128 tvz = _mm_sub_ps(r.oz, _mm_load_ps(b.p0[2]));
    const __m128 b1 = _mm_mul_ps(dot3(tvx, tvy, tvz, pvx, pvy, pvz), f);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(b1, _mm_setzero_ps()), _mm_cmple_ps(b1, _mm_set1_ps(1.0f))));
    const __m128 qvx = _mm_sub_ps(_mm_mul_ps(tvy, e1z), _mm_mul_ps(tvz, e1y));
    const __m128 qvy = _mm_sub_ps(_mm_mul_ps(tvz, e1x), _mm_mul_ps(tvx, e1z));
    const __m128 qvz = _mm_sub_ps(_mm_mul_ps(tvx, e1y), _mm_mul_ps(tvy, e1x));
    const __m128 b2 = _mm_mul_ps(dot3(r.dx, r.dy, r.dz, qvx, qvy, qvz), f);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpnlt_ps(b2, _mm_setzero_ps()),
                                   _mm_cmpngt_ps(_mm_add_ps(b1, b2), _mm_set1_ps(1.0f))));
    const __m128 t = _mm_mul_ps(dot3(e2x, e2y, e2z, qvx, qvy, qvz), f);
    // The lower bound on t drops surfaces at or behind the ray's origin. The upper limit is left
    // to the caller, whose limit shrinks as hits are accepted.
    ok = _mm_and_ps(ok, _mm_cmplt_ps(_mm_set1_ps(1e-5f), t));
    const int mask = _mm_movemask_ps(ok);
    if (mask != 0) {
        _mm_store_ps(out.b1, b1);
        _mm_store_ps(out.b2, b2);
        _mm_store_ps(out.t, t);
    }
    return mask;
}
#else
struct RayLanes {
    Vec3 o, d;
    RayLanes(Vec3 origin, Vec3 direction) : o(origin), d(direction) {}
};

inline int block_hits(const TriangleBlock& b, const RayLanes& r, LaneHits& out) {
    int mask = 0;
    for (int k = 0; k < 4; ++k) {
        const Vec3 p0{b.p0[0][k], b.p0[1][k], b.p0[2][k]};
        const Vec3 e1{b.e1[0][k], b.e1[1][k], b.e1[2][k]};
        const Vec3 e2{b.e2[0][k], b.e2[1][k], b.e2[2][k]};
        const Vec3 pv = cross(r.d, e2);
        const float det = dot(e1, pv);
        // The ray runs parallel to the triangle's plane, or the lane is empty with zero edges.
        if (std::fabs(det) < 1e-12f) continue;
        const float f = 1.0f / det;
        const Vec3 tv = r.o - p0;
        const float b1 = dot(tv, pv) * f;
        // Written as a negated range so that a NaN weight is rejected too.
        if (!(b1 >= 0.0f && b1 <= 1.0f)) continue;
        const Vec3 qv = cross(tv, e1);
        const float b2 = dot(r.d, qv) * f;
        if (b2 < 0.0f || b1 + b2 > 1.0f) continue;
        const float t = dot(e2, qv) * f;
        if (!(1e-5f < t)) continue;
        out.b1[k] = b1;
        out.b2[k] = b2;
        out.t[k] = t;
        mask |= 1 << k;
    }
    return mask;
}
#endif

}  // namespace

// Returns the nearest hit that passes the alpha test, with t above 1e-5 and below tmax. Distances
// are in units of d's length, so callers that want world distances pass a unit direction.
RayHit cast_standin_ray(const StandInTriangleTree& tree, Vec3 o, Vec3 d, float tmax) {
    RayHit best;
    if (tree.nodes.empty()) return best;
    // A zero component gives an infinite inverse. An origin strictly between the two bounds then
    // gets the slab -inf..inf, which places no limit on the other axes.
    const Vec3 inv{1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    const RayLanes lanes(o, d);
#if defined(__SSE2__)
    const __m128 inv_x = _mm_set1_ps(inv.x), inv_y = _mm_set1_ps(inv.y), inv_z = _mm_set1_ps(inv.z);
#endif
    uint32_t best_position = 0;
    // A node waits on the stack with its entry distance: popped, it is
    // skipped exactly when a fresh slab test with the lower limit would skip
    // it. Two arrays, so that every load reads what one store wrote.
    uint32_t stack_node[kStackEntries];
    float stack_entry[kStackEntries];
    size_t depth = 0;
    const auto push = [&](uint32_t node, float entry) {
        stack_node[depth] = node;
        stack_entry[depth] = entry;
        ++depth;
    };
    const TreeNode& root = tree.nodes[0];
    const float root_entry =
        slab_entry(root.min.x, root.min.y, root.min.z, root.max.x, root.max.y, root.max.z, o, inv, tmax);
    if (!std::isnan(root_entry)) push(0, root_entry);
    while (depth > 0) {
        --depth;
        const uint32_t index = stack_node[depth];
        const float limit = best.hit ? best.t : tmax;
        // Skips a node that a hit found since its push has made too far. An equal distance is
        // still visited, because a triangle at the same t but an earlier position would win.
        if (stack_entry[depth] > limit) continue;
        const WalkNode& node = tree.walk[index];
        if (node.count == 0) {
            // Keeps both pushes inside the fixed arrays.
            if (depth + 2 > kStackEntries) continue;
            const uint32_t first = index + 1;
            const uint32_t second = node.second_child;
#if defined(__SSE2__)
            float first_entry, second_entry;
            child_entries(node, lanes.ox, lanes.oy, lanes.oz, inv_x, inv_y, inv_z, limit, first_entry,
                          second_entry);
#else
            const float first_entry = slab_entry(node.min_x[0], node.min_y[0], node.min_z[0], node.max_x[0],
                                                 node.max_y[0], node.max_z[0], o, inv, limit);
            const float second_entry = slab_entry(node.min_x[1], node.min_y[1], node.min_z[1], node.max_x[1],
                                                  node.max_y[1], node.max_z[1], o, inv, limit);
#endif
            // The nearer child is popped first; on equal entries, the first child.
            if (second_entry < first_entry) {
                push(first, first_entry);
                push(second, second_entry);
            } else {
                if (!std::isnan(second_entry)) push(second, second_entry);
                if (!std::isnan(first_entry)) push(first, first_entry);
            }
            continue;
        }
        LaneHits hits;
        int mask = block_hits(tree.blocks[node.block], lanes, hits);
        // Takes the set lanes from lowest to highest; mask & (mask - 1) clears the lowest bit, so
        // 0b1010 yields lane 1 and then lane 3.
        while (mask != 0) {
            const int lane = std::countr_zero(static_cast<unsigned>(mask));
            mask &= mask - 1;
            const uint32_t i = node.first + static_cast<uint32_t>(lane);
            const float t_hit = hits.t[lane];
            if (best.hit) {
                // At equal distance the lower position in tree.order wins, so the result does not
                // depend on which leaf was visited first.
                if (!(t_hit < best.t || (t_hit == best.t && i < best_position))) continue;
            } else if (!(t_hit < tmax)) {
                continue;
            }
            const uint32_t number = tree.order[i];
            // Tested after the distance, since it samples the texture. A transparent point leaves
            // `best` alone, so the ray carries on to whatever lies behind the cut-out.
            if (!passes_alpha(tree, tree.triangles[number], hits.b1[lane], hits.b2[lane])) continue;
            best = {true, number, hits.b1[lane], hits.b2[lane], t_hit};
            best_position = i;
        }
    }
    return best;
}

// Turns a hit into linear albedo and a unit normal facing the ray's origin. `triangle`, b1 and b2
// must come from a hit on this same tree.
HitShading shade_standin_hit(const StandInTriangleTree& tree, uint64_t triangle, float b1, float b2, Vec3 d) {
    const StandInTriangle& t = tree.triangles[triangle];
    const StandInMaterial& material = tree.material;
    const float w0 = 1.0f - b1 - b2;
    const std::array<float, 2> uv = material_uv(tree, t, b1, b2);
    const std::array<float, 4> c = sample_texture_bilinear(material.albedo, uv[0], uv[1]);

    const Vec3 p0 = to_vec3(t.corners[0].position);
    Vec3 n0;
    if (auto n = try_normalize(barycentric(t, b1, b2, &MeshVertex::normal))) {
        n0 = *n;
    } else if (auto face = try_normalize(
                   cross(to_vec3(t.corners[1].position) - p0, to_vec3(t.corners[2].position) - p0))) {
        n0 = *face;
    } else {
        n0 = {0, 1, 0};
    }
    // Shows the side the ray came from, so a leaf seen from behind is lit as its own front.
    Vec3 n = dot(d, n0) > 0.0f ? -n0 : n0;

    if (material.normal && material.normal_strength != 0.0f) {
        const std::array<float, 4> m = sample_texture_bilinear(*material.normal, uv[0], uv[1]);
        const Vec4 tangent4 = Vec4{t.corners[0].tangent[0], t.corners[0].tangent[1], t.corners[0].tangent[2],
                                   t.corners[0].tangent[3]} *
                                  w0 +
                              Vec4{t.corners[1].tangent[0], t.corners[1].tangent[1], t.corners[1].tangent[2],
                                   t.corners[1].tangent[3]} *
                                  b1 +
                              Vec4{t.corners[2].tangent[0], t.corners[2].tangent[1], t.corners[2].tangent[2],
                                   t.corners[2].tangent[3]} *
                                  b2;
        const Vec3 tangent = tangent4.xyz();
        // Removing the component along n gives the same tangent for n and -n, so the side seen
        // does not mirror it.
        const auto tt = try_normalize(tangent - n * dot(n, tangent));
        const auto tangent_unit = try_normalize(tangent);
        if (tt && tangent_unit) {
            const float h = tangent4.w < 0.0f ? -1.0f : 1.0f;
            // Uses the unflipped n0, so the bitangent also stays the same on both sides of the
            // triangle; only the n axis turns towards the viewer.
            const Vec3 bv = cross(n0, *tangent_unit) * h;
            // Makes the bitangent perpendicular to both other axes. If a step of this frame fails,
            // the unmapped normal n is kept.
            const auto bb = try_normalize(bv - n * dot(bv, n) - *tt * dot(bv, *tt));
            if (bb) {
                const float s = material.normal_strength;
                // Maps 0..1 to -1..1 and scales just the sideways part: a red value of 0.75 at
                // strength 2 gives 1.0. The floor on z keeps the mapped normal on the viewer's
                // side of the surface.
                const Vec3 mm{(2.0f * m[0] - 1.0f) * s, (2.0f * m[1] - 1.0f) * s,
                              std::max(2.0f * m[2] - 1.0f, 0.001f)};
                if (auto mapped = try_normalize(*tt * mm.x + *bb * mm.y + n * mm.z)) n = *mapped;
            }
        }
    }
    const Vec3 vertex_colour =
        to_vec3({t.corners[0].color[0], t.corners[0].color[1], t.corners[0].color[2]}) * w0 +
        to_vec3({t.corners[1].color[0], t.corners[1].color[1], t.corners[1].color[2]}) * b1 +
        to_vec3({t.corners[2].color[0], t.corners[2].color[1], t.corners[2].color[2]}) * b2;
    // The vertex colour tints the albedo, while alpha is left out because the ray cast has already
    // applied it as a yes-or-no test.
    return {Vec3{c[0], c[1], c[2]} * vertex_colour, n};
}

}  // namespace zerel
