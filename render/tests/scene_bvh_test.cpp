// BVH builders and the wide collapse: tree shapes of the small cases, the
// depth bound, reachability, and ray queries against brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "core/thread/worker_pool.h"
#include "render/scene/bvh.h"
#include "render/scene/scene_tree.h"

namespace zerel {
namespace {

// Builds binary trees over small, degenerate and random box sets, checks their structure,
// collapses them into wide trees and checks those again. The usual path is boxes to build_sah_bvh,
// expect_valid_binary on the result, then collapse_to_wide_bvh, with wide_reach counting the items
// that the absolute references lead to. The last test adds triangles and requires trace_wide to
// find the same hits as a plain loop, both going through hit_triangle. Random input comes from
// fixed seeds, and the tests share no state.
BvhBox cube_at(float x, float y = 0, float z = 0, float half = 0.5f) {
    return {{x - half, y - half, z - half}, {x + half, y + half, z + half}};
}

// Counts edges, not nodes, so a lone leaf has depth 0. The recursion trusts the child indices,
// which is why callers run expect_valid_binary first.
uint32_t tree_depth(std::span<const Node> nodes, uint32_t node = 0) {
    if (is_leaf(nodes[node])) return 0;
    return 1 + std::max(tree_depth(nodes, nodes[node].data.x), tree_depth(nodes, nodes[node].data.y));
}

// Checks pre-order placement and that every item sits in exactly one leaf.
// The items of the leaves in pre-order.
std::vector<uint32_t> leaf_items(std::span<const Node> nodes) {
    // A plain scan of the array is enough, because pre-order storage puts the leaves in
    // left-to-right order already.
    std::vector<uint32_t> leaves;
    for (const Node& n : nodes)
        if (is_leaf(n)) leaves.push_back(n.data.x);
    return leaves;
}

void expect_valid_binary(std::span<const Node> nodes, size_t items) {
    // A binary tree whose inner nodes have two children has one inner node fewer than leaves: 7
    // items give 13 nodes. At least one item is needed, as 2 * 0 - 1 would wrap. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_EQ(nodes.size(), 2 * items - 1);
    std::vector<int> seen(items, 0);
    std::vector<uint32_t> stack{0};
    uint32_t visited = 0;
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        ++visited;
        const Node& n = nodes[i];
        if (is_leaf(n)) {
            ASSERT_LT(n.data.x, items);
            ++seen[n.data.x];
            continue;
        }
        // Pre-order puts the left child right behind its parent; the right one follows the whole
        // left subtree.
        EXPECT_EQ(n.data.x, i + 1);
        EXPECT_EQ(n.data.w, 0u);
        for (uint32_t c : {n.data.x, n.data.y}) {
            for (int a = 0; a < 3; ++a) {
                EXPECT_FALSE(n.low[a] > nodes[c].low[a]);  // NaN coordinates compare false
                EXPECT_FALSE(n.high[a] < nodes[c].high[a]);
            }
            stack.push_back(c);
        }
    }
    EXPECT_EQ(visited, nodes.size());
    for (size_t i = 0; i < items; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
}

// The primitives reachable from the wide root at `base`, each counted.
std::vector<int> wide_reach(const std::vector<Node>& wide, uint32_t base, uint32_t primitive_base,
                            size_t items) {
    std::vector<int> seen(items, 0);
    std::vector<uint32_t> stack{base};
    while (!stack.empty()) {
        // References include the base the tree was collapsed with, while the vector starts at 0.
        // With base 100, reference 103 is slot 3, the second wide node.
        const uint32_t slot = stack.back() - base;
        stack.pop_back();
        const UVec4 refs = wide[slot].data;
        for (uint32_t r : {refs.x, refs.y, refs.z, refs.w}) {
            // Unused lanes are sorted out first, so that their marker is not taken for a leaf or a
            // child slot.
            if (r == BVH_EMPTY) continue;
            if (r & BVH_LEAF) {
                ++seen[(r & ~BVH_LEAF) - primitive_base];
            } else {
                stack.push_back(r);
            }
        }
    }
    return seen;
}

TEST(Bvh, SmallTreesHaveTheirShapes) {
    auto one = build_sah_bvh(std::vector<BvhBox>{cube_at(0)});
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].data, (UVec4{0, 0, 0, 1}));
    const auto wide_one = collapse_to_wide_bvh(*one, 0, 0);
    ASSERT_EQ(wide_one.size(), 3u);
    EXPECT_EQ(wide_one[0].data, (UVec4{BVH_LEAF, BVH_EMPTY, BVH_EMPTY, BVH_EMPTY}));
    for (int k = 1; k < 4; ++k) {
        // Unused lanes hold a zero box at the origin, not an inverted one that no ray could meet.
        // A traversal therefore has to test the reference for BVH_EMPTY before it looks at the
        // box, as trace_wide does.
        EXPECT_EQ(wide_child_box(wide_one, 0, k).low, (Vec3{0, 0, 0}));
        EXPECT_EQ(wide_child_box(wide_one, 0, k).high, (Vec3{0, 0, 0}));
    }
    EXPECT_EQ(wide_child_box(wide_one, 0, 0).low.x, -0.5f);
    EXPECT_EQ(wide_child_box(wide_one, 0, 0).high.z, 0.5f);
    EXPECT_EQ(wide_capacity(1), 3u);
    EXPECT_EQ(wide_capacity(0), 0u);
    // A binary tree over 5 items has 4 inner nodes, and 4 wide nodes of 3 slots make 12. A single
    // item has no inner node but still needs one wide node, hence 3 above.
    EXPECT_EQ(wide_capacity(5), 12u);

    // The boxes are given from right to left, so a builder that ordered two items by position
    // would swap the leaves and fail.
    auto two = build_sah_bvh(std::vector<BvhBox>{cube_at(5), cube_at(0)});
    ASSERT_TRUE(two.ok());
    ASSERT_EQ(two->size(), 3u);
    EXPECT_EQ((*two)[0].data, (UVec4{1, 2, 0, 0}));
    EXPECT_EQ((*two)[1].data.x, 0u);  // first item left, no binning
    EXPECT_EQ((*two)[2].data.x, 1u);
    EXPECT_EQ(collapse_to_wide_bvh(*two, 0, 0)[0].data,
              (UVec4{BVH_LEAF | 0, BVH_LEAF | 1, BVH_EMPTY, BVH_EMPTY}));

    auto four = build_sah_bvh(std::vector<BvhBox>{cube_at(0), cube_at(10), cube_at(20), cube_at(30)});
    ASSERT_TRUE(four.ok());
    // The four leaves fit the lanes of one wide node, so their references are 7 to 10 with the
    // leaf bit; wide_reach takes the 7 off again.
    const auto wide_four = collapse_to_wide_bvh(*four, 0, 7);
    ASSERT_EQ(wide_four.size(), 3u);
    const auto seen_four = wide_reach(wide_four, 0, 7, 4);
    EXPECT_EQ(seen_four, (std::vector<int>{1, 1, 1, 1}));  // four leaf lanes, no inner lane

    EXPECT_TRUE(build_sah_bvh({})->empty());
    EXPECT_TRUE(build_median_bvh({}).empty());
    EXPECT_TRUE(collapse_to_wide_bvh({}, 0, 0).empty());
}

// Half planes never shrink a box and stay within one half step of it; beyond the largest half a
// box reaches it or infinity.
TEST(Bvh, WideBoxesHoldTheirItemsInHalfPrecision) {
    struct Case {
        float low, high;
    };
    // The ranges cover both signs, values too small for a normal half, zero, and values past the
    // largest finite half. For 100.01..100.02 the neighbouring halves are 1/16 apart, so the
    // tightest planes are 100 and 100.0625.
    const Case cases[] = {{-0.5f, 0.5f},       {0.1f, 0.30000001f}, {-1234.567f, -1234.5f}, {1e-7f, 3e-6f},
                          {-3e-6f, -1e-7f},    {0.0f, 0.0f},        {-0.0f, 1e-30f},        {65519.0f, 70000.0f},
                          {-1e6f, -65505.0f},  {100.01f, 100.02f}};
    for (const Case& c : cases) {
        // The y axis gets the range mirrored, so each case tests rounding down and up for both
        // signs. The far second cube only gives the tree a second leaf.
        std::vector<BvhBox> boxes{{{c.low, -c.high, c.low}, {c.high, -c.low, c.high}}, cube_at(200)};
        auto tree = build_sah_bvh(boxes);
        ASSERT_TRUE(tree.ok());
        const auto wide = collapse_to_wide_bvh(*tree, 0, 0);
        const int lane = wide[0].data.x == BVH_LEAF ? 0 : 1;
        ASSERT_EQ(lane == 0 ? wide[0].data.x : wide[0].data.y, BVH_LEAF);
        const WideChildBox box = wide_child_box(wide, 0, lane);
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " axis " << axis);
            const float low = boxes[0].min[axis], high = boxes[0].max[axis];
            EXPECT_LE(box.low[axis], low);
            EXPECT_GE(box.high[axis], high);
            // 65504 is the largest finite half. Past it a plane may lie at infinity, so the
            // distance has no bound and only the containment above is required.
            if (std::fabs(low) <= 65504.0f) {
                // Halves carry 11 significant bits, so neighbours are at most |x| / 1024 apart.
                // Near zero the spacing stays at 2^-24, about 5.96e-8, which the added 6e-8
                // covers.
                EXPECT_LE(low - box.low[axis], std::fabs(low) / 1024 + 6e-8f);
            }
            if (std::fabs(high) <= 65504.0f) {
                EXPECT_LE(box.high[axis] - high, std::fabs(high) / 1024 + 6e-8f);
            }
        }
    }
}

TEST(Bvh, LeafLimitIsAnErrorValue) {
    // The limit itself is allowed and one more is refused. Only the count is passed, so no 2^24
    // boxes have to be built.
    EXPECT_TRUE(check_bvh_leaf_count(size_t(1) << 24).ok());
    const Status refused = check_bvh_leaf_count((size_t(1) << 24) + 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "BVH exceeds 2^24 leaves");
}

TEST(Bvh, CoincidentCentroidsSplitAtHalfInIndexOrder) {
    std::vector<BvhBox> boxes(7, cube_at(1, 2, 3));
    boxes[3] = cube_at(1, 2, 3, 4.0f);  // a larger box about the same centre
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    expect_valid_binary(*tree, boxes.size());
    // Items 0..2 on the left (3 = ⌊7/2⌋), in index order down to the leaves.
    EXPECT_EQ(leaf_items(*tree), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    // Halving 7 gives 3 and 4, then 4 gives 2 and 2, then single items: three levels.
    EXPECT_EQ(tree_depth(*tree), 3u);
}

// Centroids that compare equal but differ in the total order of floats (-0
// before +0) leave no split; the fallback orders them -0 first, then by index,
// in short ranges and in long ones alike, down to the leaves.
TEST(Bvh, FallbackSortsSignedZerosInTheTotalOrder) {
    const BvhBox positive{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const BvhBox negative{{-0.0f, 0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f}};
    for (size_t count : {5, 300}) {
        std::vector<BvhBox> boxes;
        std::vector<uint32_t> negatives, positives;
        for (uint32_t i = 0; i < count; ++i) {
            // The signs are interleaved so that index order alone would fail: for 5 boxes the
            // negatives are 1, 2, 4 and the positives 0, 3, and the leaves must read 1, 2, 4, 0,
            // 3.
            const bool is_negative = i % 3 != 0;
            boxes.push_back(is_negative ? negative : positive);
            (is_negative ? negatives : positives).push_back(i);
        }
        auto tree = build_sah_bvh(boxes);
        ASSERT_TRUE(tree.ok());
        expect_valid_binary(*tree, boxes.size());
        std::vector<uint32_t> expected = negatives;
        expected.insert(expected.end(), positives.begin(), positives.end());
        EXPECT_EQ(leaf_items(*tree), expected) << count << " boxes";
    }
}

TEST(Bvh, DegenerateBoxesStillGiveValidTrees) {
    const float nan = std::nanf("");
    std::vector<BvhBox> boxes{cube_at(0),
                              {{nan, nan, nan}, {nan, nan, nan}},
                              cube_at(3, 0, 0, 0.0f),
                              cube_at(3, 0, 0, 0.0f),
                              cube_at(-2),
                              {{nan, 0, 0}, {1, 1, 1}}};
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    expect_valid_binary(*tree, boxes.size());
    expect_valid_binary(build_median_bvh(boxes), boxes.size());
}

TEST(Bvh, SizeRuleBoundsTheDepth) {
    // Box i sits 17 times as far out as box i - 1, so all but the last box of
    // every range share bin 0 and the only split peels off the last one: a
    // chain 29 levels deep, which the size rule ends before depth 24.
    std::vector<BvhBox> boxes;
    for (int i = 0; i < 30; ++i) {
        // The largest value, 17^29, is about 4.8e35 and still finite in a float. From 17^7 on, x +
        // 1 rounds back to x, so those boxes have no width along x.
        const float x = std::pow(17.0f, float(i));
        boxes.push_back({{x, 0, 0}, {x + 1, 1, 1}});
    }
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    expect_valid_binary(*tree, boxes.size());
    EXPECT_LE(tree_depth(*tree), MAX_DEPTH);
    EXPECT_GE(tree_depth(*tree), 20u);  // the chain did form at the top
}

// Where the size rule leaves a single admissible count (8 items under a node
// at depth 21, at most 4 a side), the split is still the cheapest one: rows
// 0..3 and 4..7 one above the other, not the halves along the longer x axis.
// A chain of 21 boxes, each 17 times as far out as the last, puts them there.
TEST(Bvh, SizeRuleKeepsTheCheapestAdmissibleSplit) {
    std::vector<BvhBox> boxes;
    // Splitting by rows gives two boxes of 31 x 1 x 1 with surface 126 each; halving along x gives
    // two of 11 x 6 x 1 with 166 each. Both put 4 items on a side, so the surface alone decides.
    for (float y : {0.0f, 5.0f})
        for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) boxes.push_back({{x, y, 0}, {x + 1, y + 1, 1}});
    for (int i = 0; i < 21; ++i) {
        const float x = 1000.0f * std::pow(17.0f, float(i));
        boxes.push_back({{x, 0, 0}, {x + 1, 1, 1}});
    }
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    expect_valid_binary(*tree, boxes.size());
    // The 8 items below depth 21 need three more levels when halved each time, which reaches the
    // limit exactly.
    EXPECT_EQ(tree_depth(*tree), MAX_DEPTH);
    std::vector<uint32_t> leaves = leaf_items(*tree);
    ASSERT_EQ(leaves.size(), boxes.size());
    // Each group of four is sorted by itself: the test fixes which items go to which side, not
    // their order within it. Sorting all eight together would hide a wrong split.
    std::sort(leaves.begin(), leaves.begin() + 4);
    std::sort(leaves.begin() + 4, leaves.begin() + 8);
    EXPECT_EQ(std::vector<uint32_t>(leaves.begin(), leaves.begin() + 8),
              (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Bvh, MedianTreeIsBalanced) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-50, 50);
    for (size_t n : {1u, 2u, 3u, 5u, 17u, 100u}) {
        std::vector<BvhBox> boxes;
        // The order in which the three arguments draw from rng is left to the compiler, so the
        // boxes may differ between builds. The checks below hold for any positions.
        for (size_t i = 0; i < n; ++i) boxes.push_back(cube_at(u(rng), u(rng), u(rng)));
        const auto tree = build_median_bvh(boxes);
        expect_valid_binary(tree, n);
        EXPECT_EQ(tree_depth(tree), uint32_t(std::ceil(std::log2(double(n))))) << n;
    }
}

TEST(Bvh, CollapseUsesAbsoluteReferences) {
    std::vector<BvhBox> boxes;
    for (int i = 0; i < 9; ++i) boxes.push_back(cube_at(float(i * i)));
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    const auto at_zero = collapse_to_wide_bvh(*tree, 0, 0);
    const auto at_hundred = collapse_to_wide_bvh(*tree, 100, 40);
    ASSERT_EQ(at_zero.size(), at_hundred.size());
    EXPECT_LE(at_zero.size(), wide_capacity(boxes.size()));
    for (size_t s = 0; s < at_zero.size(); s += 3) {
        const UVec4 a = at_zero[s].data, b = at_hundred[s].data;
        const uint32_t ra[4] = {a.x, a.y, a.z, a.w}, rb[4] = {b.x, b.y, b.z, b.w};
        for (int k = 0; k < 4; ++k) {
            if (ra[k] == BVH_EMPTY) {
                EXPECT_EQ(rb[k], BVH_EMPTY);
            } else if (ra[k] & BVH_LEAF) {
                // The offset is added below the leaf bit, so the flag survives: leaf 8 becomes
                // leaf 48. Empty lanes must stay unshifted, or they would turn into references.
                EXPECT_EQ(rb[k], ra[k] + 40);
            } else {
                EXPECT_EQ(rb[k], ra[k] + 100);
                // A child reference names the first of the child's three slots, hence a multiple
                // of 3 when the base is 0.
                EXPECT_EQ(ra[k] % 3, 0u);
            }
        }
    }
    const auto seen = wide_reach(at_hundred, 100, 40, boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(seen[i], 1) << i;
}

TEST(SceneTree, BoxesFollowShapeAndMatrix) {
    ObjectRecord cube;
    cube.model.columns[0] = {0, 2, 0, 0};  // x axis onto y, scaled by 2
    cube.model.columns[1] = {-1, 0, 0, 0};
    cube.model.columns[3] = {10, 0, 0, 1};
    cube.bounds_min = {-0.5f, -0.5f, -0.5f, 0};
    cube.bounds_max = {0.5f, 1.5f, 0.5f, 0};
    const BvhBox box = scene_object_box(cube);
    // Centre (0, 0.5, 0) maps to (9.5, 0, 0); half extents |M|·(0.5, 1, 0.5) = (1, 1, 0.5).
    EXPECT_EQ(box.min, (Vec3{9.5f - 1.001f, -1.001f, -0.501f}));
    EXPECT_EQ(box.max, (Vec3{9.5f + 1.001f, 1.001f, 0.501f}));

    ObjectRecord sphere = cube;
    // A material.w of 1 makes the same record a sphere, whose extent along an axis is the radius
    // times the length of that matrix row: 0.5 * 2 along y, against 0.5 * 1 along x.
    sphere.material.w = 1.0f;
    sphere.bounds_max = {0.5f, 0.5f, 0.5f, 0};
    const BvhBox round = scene_object_box(sphere);
    EXPECT_NEAR(round.max.x - 10.0f, 0.501f, 1e-6f);  // row 0 is (0, -1, 0)
    EXPECT_FLOAT_EQ(round.max.y, 1.001f);

    auto empty = build_scene_tree({}, 12);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    auto one = build_scene_tree(std::vector<ObjectRecord>{cube}, 12);
    ASSERT_TRUE(one.ok());
    // The 12 passed to the build must not show up in leaf references: the leaf still names object
    // 0.
    EXPECT_EQ((*one)[0].data.x, BVH_LEAF | 0);
}

// Ray queries: closest hits through the wide tree agree with brute force.
struct Triangle {
    Vec3 a, b, c;
};

// Solves for the barycentric u and v and the distance by cross products. Either side of the
// triangle can be hit, and the distance is in units of d, which need not have length 1.
std::optional<float> hit_triangle(Vec3 o, Vec3 d, const Triangle& t) {
    const Vec3 e1 = t.b - t.a, e2 = t.c - t.a;
    const Vec3 p = cross(d, e2);
    const float det = dot(e1, p);
    // A determinant near zero means the ray runs along the plane or the triangle has no area;
    // dividing by it would give useless values.
    if (std::fabs(det) < 1e-12f) return std::nullopt;
    const float inv = 1.0f / det;
    const Vec3 s = o - t.a;
    const float u = dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const float v = dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float hit = dot(e2, q) * inv;
    if (hit <= 0.0f) return std::nullopt;
    return hit;
}

bool slab(Vec3 o, Vec3 inv, Vec3 lo, Vec3 hi, float t_max) {
    float t0 = 0.0f, t1 = t_max;
    for (int a = 0; a < 3; ++a) {
        // Padded a little: the query must not lose a triangle touching its box face.
        const float pad = 1e-4f * (1.0f + std::fabs(lo[a]) + std::fabs(hi[a]));
        float near = (lo[a] - pad - o[a]) * inv[a];
        float far = (hi[a] + pad - o[a]) * inv[a];
        if (near > far) std::swap(near, far);
        // The running bound has to be the first argument: std::max and std::min return it when the
        // other is NaN, which 0 times infinity yields for a ray parallel to an axis.
        t0 = std::max(t0, near);
        t1 = std::min(t1, far);
    }
    return t0 <= t1;
}

struct Hit {
    // Infinity lets the first hit replace the default, and BVH_EMPTY as triangle stands for a
    // miss.
    float t = INFINITY;
    uint32_t triangle = BVH_EMPTY;
};

// Starts at slot 0 and uses references directly as indices, so the tree must have been collapsed
// with both bases 0.
Hit trace_wide(const std::vector<Node>& wide, const std::vector<Triangle>& tris, Vec3 o, Vec3 d) {
    const Vec3 inv{1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    Hit best;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t slot = stack.back();
        stack.pop_back();
        const uint32_t refs[4] = {wide[slot].data.x, wide[slot].data.y, wide[slot].data.z, wide[slot].data.w};
        for (int k = 0; k < 4; ++k) {
            if (refs[k] == BVH_EMPTY) continue;
            const WideChildBox box = wide_child_box(wide, slot, k);
            // Boxes that begin beyond the best hit so far are skipped. One that begins exactly
            // there is still entered, which the tie rule below relies on.
            if (!slab(o, inv, box.low, box.high, best.t)) continue;
            if (refs[k] & BVH_LEAF) {
                const uint32_t t = refs[k] & ~BVH_LEAF;
                const auto hit = hit_triangle(o, d, tris[t]);
                // On equal distances the lower index wins, whatever order the stack gives. The
                // brute-force loop does the same by going upwards and replacing on strictly
                // smaller distances only.
                if (hit && (*hit < best.t || (*hit == best.t && t < best.triangle))) best = {*hit, t};
            } else {
                stack.push_back(refs[k]);
            }
        }
    }
    return best;
}

TEST(Bvh, RayQueriesAgreeWithBruteForce) {
    std::mt19937 rng(20240917);
    std::uniform_real_distribution<float> pos(-10, 10), off(-0.8f, 0.8f);
    std::vector<Triangle> tris;
    std::vector<BvhBox> boxes;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 c{pos(rng), pos(rng), pos(rng)};
        const Triangle t{c + Vec3{off(rng), off(rng), off(rng)}, c + Vec3{off(rng), off(rng), off(rng)},
                         c + Vec3{off(rng), off(rng), off(rng)}};
        tris.push_back(t);
        boxes.push_back(
            {component_min(component_min(t.a, t.b), t.c), component_max(component_max(t.a, t.b), t.c)});
    }
    auto tree = build_sah_bvh(boxes);
    ASSERT_TRUE(tree.ok());
    expect_valid_binary(*tree, tris.size());
    auto pool = WorkerPool::build(3);
    ASSERT_TRUE(pool.ok());
    auto pooled = build_sah_bvh(boxes, pool->get());
    ASSERT_TRUE(pooled.ok());
    EXPECT_TRUE(*pooled == *tree);  // the pool changes the speed, not the tree
    const auto wide = collapse_to_wide_bvh(*tree, 0, 0);
    EXPECT_LE(wide.size(), wide_capacity(tris.size()));
    const auto seen = wide_reach(wide, 0, 0, tris.size());
    for (size_t i = 0; i < tris.size(); ++i) ASSERT_EQ(seen[i], 1) << "triangle " << i;

    std::uniform_real_distribution<float> dir(-1, 1);
    int hits = 0;
    for (int r = 0; r < 10000; ++r) {
        const Vec3 o{pos(rng) * 1.5f, pos(rng) * 1.5f, pos(rng) * 1.5f};
        const Vec3 d{dir(rng), dir(rng), dir(rng)};
        Hit brute;
        for (uint32_t t = 0; t < tris.size(); ++t) {
            const auto hit = hit_triangle(o, d, tris[t]);
            if (hit && *hit < brute.t) brute = {*hit, t};
        }
        const Hit walked = trace_wide(wide, tris, o, d);
        ASSERT_EQ(walked.triangle, brute.triangle) << "ray " << r;
        // Exact comparison is right here: both sides compute the distance with hit_triangle from
        // the same values, and the boxes only decide which triangles are tried.
        ASSERT_EQ(walked.t, brute.t) << "ray " << r;
        hits += brute.triangle != BVH_EMPTY;
    }
    // Two searches that missed everything would agree as well, so a minimum number of hits is
    // required.
    EXPECT_GT(hits, 1000);  // the rays do meet the geometry
}

}  // namespace
}  // namespace zerel
