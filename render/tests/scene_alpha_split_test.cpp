// Alpha-cutout splitting: which objects qualify, the split of small levels
// against made-up alpha textures, the proxy threshold and the written layout.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "render/scene/alpha_split.h"

namespace zerel {
namespace {

// Runs the alpha-cutout splitter stage by stage: a material is reduced to a cutout, a level's
// triangles are split into opaque, tested and proxy pieces, and the pieces are packed into
// records. The stages get hand-made input, so a failure points at one stage and not at the output
// of the one before. The split cases feed uv_triangle records and a square AlphaGrid to
// split_level and measure the pieces with sub_area. The object built here qualifies unedited,
// which lets the edit of a case decide its result.
Object cut_object() {
    Object o;
    o.primitive = PrimitiveKind::Mesh;
    o.mesh = MeshRef{"leaves.zerelasset", 2};
    o.material.alpha_cutoff = 0.5f;
    o.material.base_color_texture = "leaf.png";
    return o;
}

TEST(AlphaSplit, WhichObjectsQualify) {
    struct Case {
        const char* name;
        std::function<void(Object&)> edit;
        bool qualifies;
    };
    const Case cases[] = {
        {"alpha cutoff", [](Object&) {}, true},
        {"no cutoff", [](Object& o) { o.material.alpha_cutoff = 0; }, false},
        {"stochastic",
         [](Object& o) {
             o.material.alpha_cutoff = 0;
             o.material.stochastic_opacity = true;
         },
         true},
        {"animated", [](Object& o) { o.animation = AnimationState{}; }, false},
        {"collision only", [](Object& o) { o.collision_only = true; }, false},
        {"decal", [](Object& o) { o.decal = Decal{}; }, false},
        {"water", [](Object& o) { o.material.water = true; }, false},
        {"thin glass", [](Object& o) { o.material.thin_glass = ThinGlass{}; }, false},
        {"emissive", [](Object& o) { o.material.emission = 0.1f; }, false},
        {"emissive map", [](Object& o) { o.material.emissive_texture = "e.png"; }, false},
        {"projected uv", [](Object& o) { o.material.uv_mode = UvMode::World; }, false},
        {"all rays culled", [](Object& o) { o.material.back_face_culling = BackFaceCulling::AllRays; },
         false},
        {"double-sided all rays",
         [](Object& o) {
             o.material.back_face_culling = BackFaceCulling::AllRays;
             o.material.double_sided = true;
         },
         true},
        {"no texture", [](Object& o) { o.material.base_color_texture.reset(); }, false},
        {"cube", [](Object& o) { o.primitive = PrimitiveKind::Cube; }, false},
    };
    for (const Case& c : cases) {
        Object o = cut_object();
        c.edit(o);
        EXPECT_EQ(alpha_cutout_of_material(o).has_value(), c.qualifies) << c.name;
    }
    Object stochastic = cut_object();
    stochastic.material.stochastic_opacity = true;
    // Both the flag and a cutoff are set: 0.25 must come out as -1.25, which is -(1 + 0.25), so
    // the cutoff can still be recovered from the negative number.
    stochastic.material.alpha_cutoff = 0.25f;
    stochastic.material.texture_offset = {1.0f, 0.5f};
    const auto cutout = alpha_cutout_of_material(stochastic);
    ASSERT_TRUE(cutout);
    EXPECT_EQ(cutout->cutoff, -1.25f);
    // The v offset sits in the high 16 bits: 0.5 * 65535 = 32767.5 rounds up to 32768.
    EXPECT_EQ(cutout->packed_uv_offset, 32768u << 16);  // 1.0 packs as 0
    EXPECT_EQ(cutout->offset_u, 0.0f);
    EXPECT_EQ(cutout->offset_v, 32768.0f / 65535.0f);
    EXPECT_EQ(cutout->mesh_key, "leaves.zerelasset");
    EXPECT_EQ(cutout->part, 2u);
}

// The UVs travel in the spare w lanes: u and v of the first corner in a.w and b.w, of the second
// in c.w and na.w, of the third in nb.w and nc.w. The positions are the same right triangle
// whatever the UVs are.
TriangleRecord uv_triangle(Vec2 a, Vec2 b, Vec2 c) {
    TriangleRecord t;
    t.a = {0, 0, 0, a.x};
    t.b = {1, 0, 0, a.y};
    t.c = {0, 1, 0, b.x};
    t.na.w = b.y;
    t.nb.w = c.x;
    t.nc.w = c.y;
    t.ca.w = t.cb.w = t.cc.w = 1.0f;
    return t;
}

// Alpha 1 where `opaque(x, y)` holds, else 0.
AlphaGrid make_grid(uint32_t side, const std::function<bool(uint32_t, uint32_t)>& opaque) {
    AlphaGrid grid{side, std::vector<float>(size_t(side) * side)};
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) grid.alphas[y * side + x] = opaque(x, y) ? 1.0f : 0.0f;
    return grid;
}

const CutoutGroup kGroup{0, 0, 1, 0.5f, 1};

TEST(AlphaSplit, OpaqueAndTransparentTriangles) {
    // The edge at texel 32 of 64 is u = 0.5, which is also a cell border for 8 texel cells, since
    // 32 = 4 * 8.
    const AlphaGrid left_opaque = make_grid(64, [](uint32_t x, uint32_t) { return x < 32; });
    const std::vector<TriangleRecord> in_opaque{uv_triangle({0.1f, 0.1f}, {0.3f, 0.1f}, {0.1f, 0.4f})};
    const std::vector<TriangleRecord> in_clear{uv_triangle({0.6f, 0.1f}, {0.8f, 0.1f}, {0.6f, 0.4f})};
    auto opaque = split_level(in_opaque, left_opaque, kGroup, 1000, false, {});
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->tested.empty());
    ASSERT_EQ(opaque->opaque.size(), 1u);
    EXPECT_TRUE(opaque->opaque[0].is_whole());
    EXPECT_EQ(opaque->cell, 8u);
    auto clear = split_level(in_clear, left_opaque, kGroup, 1000, false, {});
    // A fully clear level is still a successful split, with both lists empty. That differs from
    // the empty optional below, which means the level was not split at all.
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->tested.empty());
    EXPECT_TRUE(clear->opaque.empty());

    // A uniform half-transparent texture: everything stays whole and tested.
    const AlphaGrid grey{64, std::vector<float>(64 * 64, 0.5f)};
    EXPECT_FALSE(split_level(in_opaque, grey, kGroup, 1000, false, {}).has_value());
}

double sub_area(const SubTriangle& s) {
    return std::fabs((s.b1 - s.b0) * (s.c2 - s.c0) - (s.c1 - s.c0) * (s.b2 - s.b0)) / 2.0;
}

TEST(AlphaSplit, StraddlingTriangleSplitsAlongCells) {
    const AlphaGrid left_opaque = make_grid(64, [](uint32_t x, uint32_t) { return x < 32; });
    // Spans u 0.25..0.75: opaque left, clear right, the edge cells tested.
    const std::vector<TriangleRecord> tris{uv_triangle({0.25f, 0.2f}, {0.75f, 0.2f}, {0.25f, 0.7f})};
    auto split = split_level(tris, left_opaque, kGroup, 1000, false, {});
    ASSERT_TRUE(split);
    ASSERT_FALSE(split->opaque.empty());
    ASSERT_FALSE(split->tested.empty());
    double kept = 0;
    for (const auto* list : {&split->opaque, &split->tested}) {
        for (const SubTriangle& s : *list) {
            kept += sub_area(s);
            EXPECT_EQ(s.source, 0u);
        }
    }
    // The part with u above 0.5 has b > 0.5, a triangle with legs of 0.5 and area 0.125. Without
    // it 0.5 - 0.125 = 0.375 is left; tested edge cells may add a little, hence the bounds on both
    // sides.
    EXPECT_LT(kept, 0.5);  // the clear part was dropped
    EXPECT_GT(kept, 0.25);
    for (const SubTriangle& s : split->opaque) {
        // Every corner of an opaque piece lies in the opaque half (u ≤ 0.5).
        for (const auto& [b, c] : {std::pair{s.b0, s.c0}, std::pair{s.b1, s.c1}, std::pair{s.b2, s.c2}}) {
            // Corners a and c share u = 0.25, so u depends on b alone: b = 0.5 gives 0.5, the
            // edge.
            const float u = 0.25f + 0.5f * b;
            EXPECT_LE(u, 0.5f + 1e-6f);
        }
    }
}

TEST(AlphaSplit, CellSizeCandidatesAndBudget) {
    const AlphaGrid hundred = make_grid(100, [](uint32_t x, uint32_t) { return x < 50; });
    const std::vector<TriangleRecord> tris{uv_triangle({0.25f, 0.2f}, {0.75f, 0.2f}, {0.25f, 0.7f})};
    // Side 100 yields no split when no cell size is forced, though the texture has a sharp edge at
    // texel 50. Forcing 25 makes the same input split, as 100 / 25 gives 4 whole cells.
    EXPECT_FALSE(split_level(tris, hundred, kGroup, 1000, false, {}).has_value());
    const auto forced = split_level(tris, hundred, kGroup, 1000, false, {true, 25});
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->cell, 25u);
    EXPECT_EQ(build_alpha_cell_grid(hundred, 25, false, 1, 0.5f).cells_per_side, 4u);
    // A budget below the record count abandons the candidate.
    EXPECT_FALSE(split_level(tris, hundred, kGroup, 1, false, {true, 25}).has_value());

    // Replaces the environment: the returned lookup ignores the name it is asked for and yields
    // the fixed value, so process variables play no part.
    const auto env = [](std::optional<std::string> value) {
        return [value](std::string_view) { return value; };
    };
    EXPECT_FALSE(alpha_cell_switch(env(std::nullopt)).set);
    EXPECT_EQ(alpha_cell_switch(env("+25")).value, 25u);
    const AlphaCellSwitch text = alpha_cell_switch(env("fine"));
    // Unparsable text counts as set but leaves no value, which keeps it distinct from an unset
    // variable.
    EXPECT_TRUE(text.set);
    EXPECT_FALSE(text.value);
    EXPECT_EQ(split_record_budget(1536 * 100, 6000, 10, 2, false), std::min<uint64_t>(1000, 2 * 512 + 16384));
    EXPECT_EQ(split_record_budget(1536 * 100, 6'000'000, 10, 2, true), (700 - 11) * 6u);
    // Too small a first argument must end at 0 and not wrap round to a huge unsigned number.
    EXPECT_EQ(split_record_budget(1536, 6'000'000, 10, 2, true), 0u);
}

TEST(AlphaSplit, ProxyThreshold) {
    // The numbers fit a weighted sum: 1.0 * 2 + 0.5 * 2 = 3, of which the first entry gives 2 and
    // half of the second the missing 1, hence 0.5 and a share of 0.5.
    EXPECT_EQ(proxy_threshold({{1.0, 2.0}, {0.5, 2.0}}), (std::pair{0.5, 0.5}));
    EXPECT_EQ(proxy_threshold({{0.5, 2.0}, {1.0, 2.0}, {0.0, 4.0}}), (std::pair{0.5, 0.5}));
    EXPECT_EQ(proxy_threshold({{0.0, 2.0}}), (std::pair{0.0, 0.0}));
    EXPECT_EQ(proxy_threshold({}), (std::pair{0.0, 0.0}));
    EXPECT_EQ(proxy_threshold({{1.0, 3.0}}), (std::pair{1.0, 1.0}));
}

TEST(AlphaSplit, ProxyOfAHalfCoveredTriangle) {
    const AlphaGrid left_opaque = make_grid(64, [](uint32_t x, uint32_t) { return x < 32; });
    const std::vector<TriangleRecord> tris{uv_triangle({0.25f, 0.2f}, {0.75f, 0.2f}, {0.25f, 0.7f})};
    auto split = split_level(tris, left_opaque, kGroup, 10000, true, {});
    ASSERT_TRUE(split);
    ASSERT_FALSE(split->proxy.empty());
    double proxy_area = 0;
    for (const SubTriangle& s : split->proxy) proxy_area += sub_area(s);
    EXPECT_GT(proxy_area, 0.2);
    EXPECT_LT(proxy_area, 0.5);
}

TEST(AlphaSplit, ClipPolygon) {
    const std::vector<Point2> triangle{{0, 0}, {4, 0}, {0, 4}};
    const auto area = [](const std::vector<Point2>& p) {
        double twice = 0;
        for (size_t i = 0; i < p.size(); ++i)
            twice += p[i].x * p[(i + 1) % p.size()].y - p[i].y * p[(i + 1) % p.size()].x;
        return std::fabs(twice) / 2;
    };
    EXPECT_EQ(area(clip_polygon_to_rect(triangle, 1, 1, 2, 2)), 1.0);  // the square lies inside
    EXPECT_EQ(area(clip_polygon_to_rect(triangle, 2, 0, 4, 4)), 2.0);  // the corner beyond x = 2
    EXPECT_TRUE(clip_polygon_to_rect(triangle, 3, 3, 4, 4).empty());
    EXPECT_EQ(clip_polygon_to_rect(triangle, 0, 0, 2, 8).size(), 4u);
    // Start corner and order count here. The rectangle's sides y = 0 and x = 4 touch corners of
    // the triangle without adding duplicates.
    EXPECT_EQ(clip_polygon_to_rect(triangle, 2, 0, 4, 4), (std::vector<Point2>{{2, 0}, {4, 0}, {2, 2}}));
}

TEST(AlphaSplit, WrittenLayout) {
    SplitMesh split;
    split.cell = 8;
    // Seven pieces at six to a record fill slot 6 and spill into slot 7.
    for (uint32_t i = 0; i < 7; ++i) split.tested.push_back({0, 0, 1, 0, 0, 1, i});
    split.opaque.push_back({0.5f, 0, 1, 0, 0.5f, 0.5f, 3});
    split.proxy.push_back({0, 0, 1, 0, 0, 1, 1});
    std::vector<TriangleRecord> list(5);
    const SplitPlacement placement = write_split(list, split, 100, 40, true, true);
    ASSERT_EQ(list.size(), 5u + 1 + 2 + 1 + 1);
    // Integers are stored as raw bits in float lanes, so they are read back with bit_cast; a
    // numeric conversion would turn a 1 stored this way into 0.
    EXPECT_EQ(std::bit_cast<uint32_t>(list[5].a.x), 1u);  // opaque count, as there are tested ones
    EXPECT_EQ(std::bit_cast<uint32_t>(list[5].a.y), 9u);  // first proxy slot
    EXPECT_EQ(std::bit_cast<uint32_t>(list[6].a.x), 100u);
    // A piece takes two Vec4: (source + 100, b0, c0, b1) and then (c1, b2, c2, 0).
    EXPECT_EQ(list[6].a.z, 0.0f);
    EXPECT_EQ(list[6].a.w, 1.0f);
    EXPECT_EQ(list[6].b, (Vec4{0, 0, 1, 0}));
    EXPECT_EQ(std::bit_cast<uint32_t>(list[7].a.x), 106u);  // record 6 opens slot 2
    EXPECT_EQ(std::bit_cast<uint32_t>(list[7].c.x), 103u);  // the opaque record follows
    EXPECT_EQ(list[7].c.y, 0.5f);
    EXPECT_EQ(list[7].na, (Vec4{0, 0.5f, 0.5f, 0}));
    EXPECT_EQ(list[7].nb, (Vec4{}));  // padding
    EXPECT_EQ(placement,
              (SplitPlacement{40, 6, 8, 0x40000001u, 0, 7, 1, 40, 9, (3ull << 62) | (1ull << 61) | 1}));

    SplitMesh only_opaque;
    only_opaque.opaque.push_back({});
    std::vector<TriangleRecord> other;
    const SplitPlacement p = write_split(other, only_opaque, 0, 0, false, false);
    EXPECT_EQ(p.flag_word, 0xC0000000u);
    EXPECT_EQ(p.test_geometry_count, 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(other[0].a.x), 0u);

    AlphaCutout cutout;
    cutout.mesh_key = "leaves.zerelasset";
    cutout.part = 2;
    cutout.texture = "leaf.png";
    EXPECT_EQ(alpha_split_log_line(cutout, 1, 30, split, placement),
              "ZEREL alpha cores: leaves.zerelasset part 2 level 1 (leaf.png): 30 triangles -> 7 "
              "coverage-tested + 1 "
              "opaque, proxy 1, 8 texel cells");
}

}  // namespace
}  // namespace zerel
