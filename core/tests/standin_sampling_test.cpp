// Stand-in texel sampling: texture decoding and wrapping, the triangle tree's
// shape, ray casts with alpha tests, shading, the texel worker and the view
// comparison.
#include <cmath>

#include <gtest/gtest.h>

#include "core/standin/standin_texels.h"
#include "core/standin/standin_tree.h"
#include "core/standin/standin_views.h"
#include "core/tests/standin_fixtures.h"

namespace zerel {
namespace {

// The tests follow the sampling chain from its inputs to its results: bytes become a linear
// texture, a material and triangles become a tree, rays cast into the tree give hits, and hits are
// shaded and summed per texel or compared per view. Small hand-made scenes make the expected
// numbers exact. For the random foliage scene, fixed_order_cast serves as a simple reference that
// the real ray cast has to match bit for bit.
LinearTexture solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return linear_texels_from_srgb8(1, 1, {r, g, b, a});
}

MeshVertex vertex(float x, float y, float z, float u = 0, float v = 0) {
    MeshVertex m;
    m.position = {x, y, z};
    m.normal = {0, 0, 1};
    m.uv = {u, v};
    return m;
}

TEST(StandInTexture, DecodingTables) {
    // 10 / 255 = 0.039 lies on the straight part of the sRGB curve and 128 on its power part, so
    // both branches are covered. Alpha skips the curve: 51 becomes 51 / 255.
    const LinearTexture srgb = linear_texels_from_srgb8(2, 1, {0, 10, 128, 255, 255, 0, 0, 51});
    EXPECT_EQ(srgb.texel(0, 0),
              (std::array<float, 4>{0.0f, 10 / 255.0f / 12.92f,
                                    std::pow((128 / 255.0f + 0.055f) / 1.055f, 2.4f), 1.0f}));
    EXPECT_EQ(srgb.texel(1, 0)[3], 51 / 255.0f);
    // Without the sRGB curve all four channels are just divided by 255, as a normal map needs.
    const LinearTexture plain = linear_texels_from_rgba8(1, 1, {0, 10, 128, 255});
    EXPECT_EQ(plain.texel(0, 0), (std::array<float, 4>{0.0f, 10 / 255.0f, 128 / 255.0f, 1.0f}));
}

TEST(StandInTexture, BilinearRepeats) {
    // Four columns of grey levels 0, 85, 170, 255 (linear).
    const LinearTexture t =
        linear_texels_from_rgba8(4, 1, {0, 0, 0, 0, 85, 85, 85, 85, 170, 170, 170, 170, 255, 255, 255, 255});
    struct Case {
        float u, same_as;
    };
    // Texel centres sit at half positions: u = 0.25 gives 0.25 * 4 - 0.5 = 0.5, halfway between
    // columns 0 and 1. Whole steps in u, also negative ones, must land on the same blend.
    for (const Case c : {Case{1.25f, 0.25f}, Case{-0.25f, 0.75f}, Case{2.375f, 0.375f}}) {
        EXPECT_EQ(sample_texture_bilinear(t, c.u, 0.5f), sample_texture_bilinear(t, c.same_as, 0.5f)) << c.u;
    }
    // u = 0 blends the last and the first column equally.
    EXPECT_EQ(sample_texture_bilinear(t, 0.0f, 0.5f)[0], 0.5f * 1.0f);
    // 0.125 * 4 - 0.5 = 0 is exactly the centre of column 0, so no neighbour mixes in.
    EXPECT_EQ(sample_texture_bilinear(t, 0.125f, 0.5f)[1], 0.0f);
    // The alpha-only lookup must agree exactly with the full one, or alpha tests and shading would
    // see different edges.
    EXPECT_EQ(sample_texture_alpha(t, 0.3f, 0.7f), sample_texture_bilinear(t, 0.3f, 0.7f)[3]);
}

TEST(StandInTree, CutoffCodes) {
    struct Case {
        float code, cutoff;
    };
    // Codes of zero and above are the cutoff itself. A code of -1.8 decodes to -1 + 1.8 = 0.8,
    // while -1.3 would give 0.3 and is raised to 0.5. The second value is written as a subtraction
    // because the literal 0.8f differs from it in the last bit.
    for (const Case c :
         {Case{-1.3f, 0.5f}, Case{-1.8f, -1.0f - -1.8f}, Case{0.25f, 0.25f}, Case{0.0f, 0.0f}}) {
        EXPECT_EQ(effective_alpha_cutoff(c.code), c.cutoff) << c.code;
    }
}

// Triangles are 1 wide and 2 apart, so their boxes never overlap. No vertices are shared, which is
// why identity_indices can index them.
std::vector<MeshVertex> strip_vertices(int triangles) {
    std::vector<MeshVertex> v;
    for (int i = 0; i < triangles; ++i) {
        const float x = float(i) * 2;
        v.push_back(vertex(x, 0, 0));
        v.push_back(vertex(x + 1, 0, 0));
        v.push_back(vertex(x, 1, 0));
    }
    return v;
}

std::vector<uint32_t> identity_indices(size_t count) {
    std::vector<uint32_t> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
    return indices;
}

TEST(StandInTree, LeavesHoldAtMostFourTriangles) {
    StandInMaterial material;
    material.albedo = solid(255, 255, 255, 255);
    const auto four = build_standin_tree(strip_vertices(4), identity_indices(12), material);
    ASSERT_EQ(four.nodes.size(), 1u);
    EXPECT_EQ(four.nodes[0].count, 4u);
    const auto five = build_standin_tree(strip_vertices(5), identity_indices(15), material);
    // One split makes three nodes. An inner node has count 0; its first child follows it directly
    // and only the second child's index is stored. Five triangles divide into 2 and 3.
    ASSERT_EQ(five.nodes.size(), 3u);
    EXPECT_EQ(five.nodes[0].count, 0u);
    EXPECT_EQ(five.nodes[0].second_child, 2u);
    EXPECT_EQ(five.nodes[1].count, 2u);
    EXPECT_EQ(five.nodes[2].count, 3u);
    // Without triangles there is not even a root node.
    EXPECT_TRUE(build_standin_tree({}, {}, material).nodes.empty());
}

TEST(StandInTree, RaysPassThroughTransparentTexels) {
    // Two squares facing z: the near one (z = 1) is transparent on its left
    // half, the far one (z = 0) is opaque.
    LinearTexture half = linear_texels_from_srgb8(2, 1, {255, 0, 0, 0, 255, 0, 0, 255});
    StandInMaterial material;
    material.albedo = half;
    material.alpha_cutoff_code = 0.5f;
    // All corners of a triangle share one u, so the hit position does not matter. Filtering wraps
    // around: u = 0.1 gives 0.1 * 2 - 0.5 = -0.3, that is 0.7 of the clear column and 0.3 of the
    // opaque one, an alpha of 0.3 below the cutoff 0.5. u = 0.9 gives 0.7 and passes.
    std::vector<MeshVertex> v{vertex(0, 0, 1, 0.1f, 0), vertex(1, 0, 1, 0.1f, 0), vertex(0, 1, 1, 0.1f, 0),
                              vertex(0, 0, 0, 0.9f, 0), vertex(1, 0, 0, 0.9f, 0), vertex(0, 1, 0, 0.9f, 0)};
    // Near triangle samples u = 0.1 (alpha 0 side); far samples u = 0.9.
    const auto tree = build_standin_tree(v, identity_indices(6), material);
    const RayHit hit = cast_standin_ray(tree, {0.25f, 0.25f, 5}, {0, 0, -1}, 100);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.triangle, 1u);
    EXPECT_EQ(hit.t, 5.0f);
    // Edge-on rays miss; hits closer than 1e-5 are ignored; tmax limits.
    EXPECT_FALSE(cast_standin_ray(tree, {0.25f, 0.25f, 5}, {1, 0, 0}, 100).hit);
    // The origin is 1e-6 above the far square, and the near square lies behind it.
    EXPECT_FALSE(cast_standin_ray(tree, {0.25f, 0.25f, 0.000001f}, {0, 0, -1}, 100).hit);
    // The limit 4.5 still reaches the near square at t = 4, which is transparent, but not the far
    // one at t = 5.
    EXPECT_FALSE(cast_standin_ray(tree, {0.25f, 0.25f, 5}, {0, 0, -1}, 4.5f).hit);
}

// The plain walk: first children before second ones, every candidate closer
// than the best so far (or tmax) tested in tree order.
RayHit fixed_order_cast(const StandInTriangleTree& tree, Vec3 o, Vec3 d, float tmax) {
    RayHit best;
    // Starts at the root, so the tree must have at least one node.
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const TreeNode& node = tree.nodes[stack.back()];
        // The node's own number is needed later, because its first child is found as index + 1.
        const uint32_t index = stack.back();
        stack.pop_back();
        const float limit = best.hit ? best.t : tmax;
        float tnear = 0, tfar = 0;
        for (int a = 0; a < 3; ++a) {
            // A zero direction component makes the reciprocal infinite. An origin strictly between
            // the two planes then gets -inf and +inf, which leaves the interval open; one outside
            // gets the same infinity twice, and the box is rejected.
            const float t1 = (node.min[a] - o[a]) * (1.0f / d[a]);
            const float t2 = (node.max[a] - o[a]) * (1.0f / d[a]);
            tnear = std::max(tnear, std::min(t1, t2));
            // The first axis has to set tfar outright, since its start value 0 would cap every
            // later minimum.
            tfar = a == 0 ? std::max(t1, t2) : std::min(tfar, std::max(t1, t2));
        }
        // Strictly greater, so that flat boxes with tnear equal to tfar are still entered.
        if (tnear > std::min(tfar, limit)) continue;
        if (node.count == 0) {
            // The stack returns the last entry first, so the second child is pushed before the
            // first one.
            stack.push_back(node.second_child);
            stack.push_back(index + 1);
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            // Leaves hold ranges of order, which maps to the original triangle numbers that a hit
            // reports.
            const uint32_t number = tree.order[i];
            const auto& c = tree.triangles[number].corners;
            const Vec3 p0{c[0].position[0], c[0].position[1], c[0].position[2]};
            const Vec3 e1 = Vec3{c[1].position[0], c[1].position[1], c[1].position[2]} - p0;
            const Vec3 e2 = Vec3{c[2].position[0], c[2].position[1], c[2].position[2]} - p0;
            const Vec3 pv = cross(d, e2);
            const float det = dot(e1, pv);
            // Skips rays almost parallel to the triangle. Taking the absolute value keeps hits
            // from both sides.
            if (std::fabs(det) < 1e-12f) continue;
            const float f = 1.0f / det;
            const float b1 = dot(o - p0, pv) * f;
            // The negated form also rejects NaN, which fails every comparison.
            if (!(b1 >= 0 && b1 <= 1)) continue;
            const Vec3 qv = cross(o - p0, e1);
            const float b2 = dot(d, qv) * f;
            if (b2 < 0 || b1 + b2 > 1) continue;
            const float t = dot(e2, qv) * f;
            // The strict comparison keeps the triangle tested first when two hits are equally far,
            // so ties depend on the order of the walk.
            if (!(1e-5f < t && t < (best.hit ? best.t : tmax))) continue;
            const float w0 = 1 - b1 - b2;
            const float u = c[0].uv[0] * w0 + c[1].uv[0] * b1 + c[2].uv[0] * b2;
            const float v = c[0].uv[1] * w0 + c[1].uv[1] * b1 + c[2].uv[1] * b2;
            // Tested before the hit is stored: a transparent texel must not shorten the search and
            // hide what lies behind it.
            if (!(tree.cutoff <= sample_texture_bilinear(tree.material.albedo, u, v)[3])) continue;
            best = {true, number, b1, b2, t};
        }
    }
    return best;
}

TEST(StandInTree, NearerChildrenFirstFindTheSameHit) {
    const MeshPart foliage = test::foliage_part(400);
    StandInMaterial material;
    material.albedo = linear_texels_from_srgb8(32, 32, test::leaf_texture_rgba8(32));
    material.alpha_cutoff_code = 0.5f;
    const auto tree = build_standin_tree(foliage.vertices, foliage.indices, material);
    // A fixed start value repeats the same rays in every run; the results lie between -1 and 1.
    uint32_t state = 12345;
    auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3 o{3 * random(), 1.5f + 2 * random(), 3 * random()};
        // Axis-aligned directions now and then, as the cards cast them.
        Vec3 d{random(), random(), random()};
        // Every fourth ray is replaced, alternating between +x and -z. The random direction is
        // drawn anyway, so the sequence does not depend on the replacement. These rays have zero
        // components and exercise the infinite reciprocals of the box test.
        if (i % 4 == 0) d = {i % 8 == 0 ? 1.0f : 0.0f, 0, i % 8 == 0 ? 0.0f : -1.0f};
        const RayHit a = cast_standin_ray(tree, o, d, 10);
        const RayHit b = fixed_order_cast(tree, o, d, 10);
        ASSERT_EQ(a.hit, b.hit) << i;
        if (!a.hit) continue;
        ++hits;
        ASSERT_EQ(a.triangle, b.triangle) << i;
        // Exact equality: the real cast may visit nodes in another order but has to compute t with
        // the same rounding.
        ASSERT_EQ(a.t, b.t) << i;
        ASSERT_EQ(a.b1, b.b1) << i;
    }
    // Guards against a run in which nearly all rays miss and the comparison shows little.
    EXPECT_GT(hits, 500);
}

TEST(StandInTree, ShadingFacesTheRayAndMapsNormals) {
    StandInMaterial material;
    material.albedo = solid(255, 255, 255, 255);
    // Sampled halfway between 127 and 128: a texel of (0.5, 0.5, 0).
    material.normal = linear_texels_from_rgba8(2, 1, {127, 127, 0, 255, 128, 128, 0, 255});
    // The vertices have uv (0, 0), so the offset alone moves the lookup to u = 0.5, midway between
    // the two texels.
    material.uv_offset = {0.5f, 0.5f};
    material.normal_strength = 1.0f;
    std::vector<MeshVertex> v{vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)};
    for (MeshVertex& m : v) m.color = {0.5f, 1.0f, 0.25f, 1.0f};
    const auto tree = build_standin_tree(v, identity_indices(3), material);
    const HitShading front = shade_standin_hit(tree, 0, 0.25f, 0.25f, {0, 0, -1});
    EXPECT_EQ(front.albedo, (Vec3{0.5f, 1.0f, 0.25f}));
    // (0.5, 0.5, 0.0) maps to nearly (0, 0, 0.001): the normal stays.
    EXPECT_NEAR(front.normal.z, 1.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(front.normal.x, front.normal.y), 0.0f, 0.01f);
    // The same point seen from behind: the normal turns to face the incoming ray.
    const HitShading back = shade_standin_hit(tree, 0, 0.25f, 0.25f, {0, 0, 1});
    EXPECT_NEAR(back.normal.z, -1.0f, 1e-4f);
}

TEST(StandInTexels, CardSamplesSumBothSides) {
    // A unit card in z = 0 facing z, with two source squares at z = 0.5 and
    // z = -0.5; every sample point hits both.
    StandInMaterial material;
    material.albedo = solid(255, 255, 255, 255);
    // Each source triangle reaches up to x + y = 2 and so covers the whole unit card.
    std::vector<MeshVertex> source{vertex(-1, -1, 0.5f),  vertex(3, -1, 0.5f),  vertex(-1, 3, 0.5f),
                                   vertex(-1, -1, -0.5f), vertex(3, -1, -0.5f), vertex(-1, 3, -0.5f)};
    const auto tree = build_standin_tree(source, identity_indices(6), material);
    StandInChart chart;
    chart.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    chart.normal_or_axis = {0, 0, 1};
    chart.ray_depth = 2;
    std::vector<MeshVertex> card{vertex(0, 0, 0, 0, 1), vertex(1, 0, 0, 1, 1), vertex(0, 1, 0, 0, 0),
                                 vertex(1, 1, 0, 1, 0)};
    const std::vector<uint32_t> indices{0, 1, 3, 0, 3, 2};
    const std::vector<uint32_t> rows{0, 1};
    TexelJob job;
    job.rows = rows;
    job.first_column = 0;
    job.column_count = 2;
    job.standin_vertices = card;
    job.chart_indices = indices;
    job.chart = &chart;
    job.source = &tree;
    job.atlas_size = 2;
    // Two samples per axis, which makes four points in each texel.
    job.texel_samples = 2;
    const std::vector<TexelSample> samples = sample_standin_texels(job);
    ASSERT_EQ(samples.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(samples[i].texel, i);
        EXPECT_EQ(samples[i].samples, 4.0f);
        EXPECT_EQ(samples[i].hits, 4.0f);
        // Hits count points, but weight counts both rays of a point: 4 * 2 = 8. White hits
        // therefore sum to 8 per channel.
        EXPECT_EQ(samples[i].weight, 8.0f);
        EXPECT_EQ(samples[i].depth_sum, 0.0f);  // both hits lie on the rays' own side
        EXPECT_EQ(samples[i].colour_sum, (Vec3{8, 8, 8}));
    }
    // With the far square alone, the first ray passes the card and measures
    // 0.5 behind it.
    const auto far_only = build_standin_tree(std::span(source).subspan(3), identity_indices(3), material);
    job.source = &far_only;
    // Both rays of a point now end on the same square, so the weight stays 8, and each of the four
    // points adds a depth of 0.5.
    EXPECT_EQ(sample_standin_texels(job)[0].depth_sum, 4 * 0.5f);
    EXPECT_EQ(sample_standin_texels(job)[0].weight, 8.0f);
    job.source = &tree;
    // Texels outside the card's triangles get an empty record.
    const std::vector<uint32_t> outside_indices{0, 1, 3};
    // Only the half of the card below the diagonal y = x is left. Row 0 is the upper half of the
    // card, as v runs down, so its left texel is outside. In the right one, three of four points
    // lie on or below the diagonal.
    job.chart_indices = outside_indices;
    job.rows = std::span(rows).subspan(0, 1);
    const std::vector<TexelSample> half = sample_standin_texels(job);
    EXPECT_EQ(half[0].samples, 0.0f);
    EXPECT_EQ(half[0].weight, 0.0f);
    EXPECT_EQ(half[1].samples, 3.0f);
}

TEST(StandInViews, IdenticalSilhouettesGiveOnePixelOfError) {
    StandInMaterial material;
    material.albedo = solid(255, 128, 64, 255);
    std::vector<MeshVertex> square{vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0)};
    const std::vector<uint32_t> indices{0, 1, 2, 0, 2, 3};
    const auto tree = build_standin_tree(square, indices, material);
    // Splitting the views among more workers must not change a single bit of the result.
    for (const unsigned workers : {1u, 3u, 8u}) {
        const auto comparison = sample_standin_views(square, tree, tree, 0.01f, workers);
        ASSERT_TRUE(comparison.ok());
        const float r = std::sqrt(2.0f) / 2.0f + 0.0001f;
        // The radius is half the diagonal of the unit square plus a small margin, 0.7072. One of
        // 256 pixels is then 1.4144 / 256 = 0.0055, so the 0.01 passed in is the larger value.
        EXPECT_EQ(comparison->error, std::max(0.01f, 2.0f * r / 256.0f)) << workers;
        EXPECT_EQ(comparison->source_coverage, comparison->standin_coverage);
        EXPECT_GT(comparison->source_coverage, 0.0f);
        EXPECT_EQ(comparison->colour_ratio, (Vec3{1, 1, 1}));
    }
    const auto directions = standin_view_directions();
    EXPECT_EQ(directions[0].y, 0.0f);
    // The views range from level at index 0 to 60 degrees downwards at index 63.
    EXPECT_NEAR(directions[63].y, -std::sin(3.14159265f / 3), 1e-6f);
}

}  // namespace
}  // namespace zerel
