// Effect light candidates and selection, the first-seen table, the transient-light blocks and
// the raster instance orders.
#include <gtest/gtest.h>

#include "render/lib/pipeline_variants.h"
#include "render/renderer/raster_order.h"
#include "render/renderer/transient_lights.h"

namespace zerel::test {
namespace {

using render::EffectLightCandidate;

EffectLightRecord effect_light(uint64_t id, double start, Vec3 position = {}, float importance = 1.0f) {
    EffectLightRecord r;
    r.generation = id;
    r.start_time = start;
    r.position = position;
    r.light.color = {1.0f, 0.5f, 0.25f};
    r.light.intensity = 2.0f;
    r.light.radius = 5.0f;
    r.light.lifetime = 4.0f;
    r.light.fade_in = 0.5f;
    r.light.fade_out = 1.0f;
    r.light.importance = importance;
    return r;
}

TEST(EffectLights, FadeFollowsTheLifetime) {
    struct Case {
        double age;
        float strength;  // 0: skipped
    } cases[] = {{-0.1, 0},   {0.0, 0},    {0.25, 1.0f}, {0.5, 2.0f},
                 {2.0, 2.0f}, {3.0, 2.0f}, {3.5, 1.0f},  {4.0, 0}};
    for (const Case& c : cases) {
        const EffectLightRecord light = effect_light(7, 10.0);
        const auto out = render::effect_light_candidates(std::span(&light, 1), {}, 10.0 + c.age, {});
        if (c.strength == 0) {
            EXPECT_TRUE(out.empty()) << c.age;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.age;
        EXPECT_FLOAT_EQ(out[0].light.color_intensity.w, c.strength) << c.age;
        EXPECT_FLOAT_EQ(out[0].weight, c.strength) << c.age;  // importance 1 at distance 0
    }
    EffectLightRecord never = effect_light(1, 0.0);
    never.light.lifetime = 0.0f;
    EXPECT_TRUE(render::effect_light_candidates(std::span(&never, 1), {}, 0.0, {}).empty());
}

TEST(EffectLights, CandidateRecordStartTimeAndWeight) {
    EffectLightRecord light = effect_light(3, 0.0, {1, 2, 3}, 4.0f);
    light.light.indirect = true;
    light.light.fade_in = 0.0f;
    // The first-seen table moves the start later: age 1 instead of 9.5 keeps it shining.
    const std::map<uint64_t, double> starts{{3, 8.5}};
    const auto out = render::effect_light_candidates(std::span(&light, 1), starts, 9.5, {1, 2, 6});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 3u);
    EXPECT_FLOAT_EQ(out[0].weight, 4.0f * 2.0f / 10.0f);
    EXPECT_EQ(out[0].light, (render::PointLightRecord{
                                {1, 2, 3, 5}, {1.0f, 0.5f, 0.25f, 2.0f}, {0, -1, 0, -2}, {1, 1, 0, 0}}));
}

TEST(EffectLights, SelectionKeepsTheHeaviestThirtyTwo) {
    std::vector<EffectLightCandidate> candidates;
    for (uint64_t id = 40; id >= 1; --id) candidates.push_back({id, static_cast<float>(id % 20), {}});
    candidates.push_back({100, 0.0f, {}});  // importance 0 goes last
    const auto selected = render::select_effect_lights(candidates);
    ASSERT_EQ(selected.size(), 32u);
    // Weights 19 (ids 19, 39), 18 (18, 38) ... ties by ascending id.
    EXPECT_EQ(selected[0].id, 19u);
    EXPECT_EQ(selected[1].id, 39u);
    EXPECT_EQ(selected[2].id, 18u);
    EXPECT_EQ(selected[31].id, 24u);  // weight 4: ids 4 and 24; 4 comes first at index 30
    EXPECT_EQ(selected[30].id, 4u);
}

TEST(EffectLights, TrackerKeepsFirstSeenTimesAndIgnoresOlderSnapshots) {
    auto snapshot = [](uint64_t sequence, double time, std::vector<EffectLightRecord> lights) {
        EffectSnapshot s;
        s.runtime_generation = 1;
        s.sequence = sequence;
        s.time = time;
        s.lights = std::make_shared<const std::vector<EffectLightRecord>>(std::move(lights));
        return s;
    };
    render::EffectLightTracker tracker;
    // A fresh light (started 0.1 s before) counts from the snapshot; an old one from its start.
    tracker.update(snapshot(1, 10.0, {effect_light(1, 9.9), effect_light(2, 5.0)}));
    EXPECT_EQ(tracker.start_times(), (std::map<uint64_t, double>{{1, 10.0}, {2, 5.0}}));
    tracker.update(snapshot(0, 9.0, {}));  // older: nothing changes
    EXPECT_EQ(tracker.start_times().size(), 2u);
    tracker.update(snapshot(2, 11.0, {effect_light(2, 5.0), effect_light(3, 10.9)}));
    EXPECT_EQ(tracker.start_times(), (std::map<uint64_t, double>{{2, 5.0}, {3, 11.0}}));
}

AuthoredLight authored(uint32_t kind, Vec3 position) {
    AuthoredLight a;
    a.kind = kind;
    a.position = position;
    a.radiance = {2, 4, 6};
    a.range = 10.0f;
    a.direction = {0, -1, 0};
    return a;
}

TEST(TransientLights, EffectLightsFirstThenNearestAuthored) {
    const std::vector<EffectLightCandidate> effect{
        {1, 1.0f, {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, -1, 0, -2}, {1, 1, 0, 0}}}};
    AuthoredLight rect = authored(LIGHT_RECT, {0, 0, 5});
    rect.u = {0.5f, 0, 0};
    rect.v = {0, 0, 2};
    AuthoredLight spot = authored(LIGHT_SPOT, {0, 0, 1});
    spot.cos_outer = 0.5f;
    spot.cos_inner = 0.8f;
    const std::vector<AuthoredLight> lights{rect, spot};
    const auto raster = render::build_transient_lights(effect, lights, {}, false);
    EXPECT_EQ(raster.world.count.x, 3u);
    EXPECT_EQ(raster.world.sources[1].direction_cone.w, 0.5f);  // the nearer spot
    EXPECT_EQ(raster.world.sources[1].extra, (Vec4{0, 0.8f, 0, 0}));
    EXPECT_EQ(raster.world.sources[2].color_intensity, (Vec4{8, 16, 24, 1}));  // area 4 · 0.5 · 2
    EXPECT_EQ(raster.world.sources[2].direction_cone.w, 0.0f);                 // one-sided: a hemisphere
    EXPECT_TRUE(raster.indirect_hash.has_value());

    const auto traced = render::build_transient_lights(effect, lights, {}, true);
    EXPECT_EQ(traced.world.count.x, 1u);
    EXPECT_EQ(traced.viewmodel.count.x, 3u);
    EXPECT_NE(traced.indirect_hash, raster.indirect_hash);  // the count is part of the block

    const auto direct_only = render::build_transient_lights({}, lights, {}, false);
    EXPECT_FALSE(direct_only.indirect_hash.has_value());
}

TEST(TransientLights, AtMostThirtyTwo) {
    std::vector<AuthoredLight> many(40, authored(LIGHT_POINT, {}));
    EXPECT_EQ(render::build_transient_lights({}, many, {}, false).world.count.x, 32u);
}

TEST(RasterOrder, LevelsRegroupEachDrawRange) {
    const render::DrawSpan draws[] = {{0, 3}, {3, 8}};
    // Draw 0 all at level 0; draw 1 mixes levels 2, 0, 2, 1 and a record beyond the table (0).
    const uint8_t levels[] = {0, 0, 0, 2, 0, 2, 1};
    const auto order = render::raster_instance_order(8, draws, levels);
    EXPECT_EQ(order.order, (std::vector<uint32_t>{0, 1, 2, 4, 7, 6, 3, 5}));
    EXPECT_EQ(order.ranges,
              (std::vector<render::RasterRange>{{0, 0, 0, 3}, {1, 0, 3, 5}, {1, 1, 5, 6}, {1, 2, 6, 8}}));

    const auto identity = render::raster_instance_order(8, draws, {});
    EXPECT_EQ(identity.order, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(identity.ranges, (std::vector<render::RasterRange>{{0, 0, 0, 3}, {1, 0, 3, 8}}));
}

// A draw's variant bits hold only what every one of its records shares, read as the pixel shader
// reads the shape (material.w), the map layers (texture_info.x and .z, none below one half), the
// weathering (bounds_min.w) and the tile blending (bounds_max.w above one half).
TEST(RasterOrder, SharedDrawBits) {
    auto record = [](float shape, float albedo, float normal, float weathering = 0, float blend = 0) {
        PackedObject p;
        p.record.material.w = shape;
        p.record.texture_info.x = albedo;
        p.record.texture_info.z = normal;
        p.record.bounds_min.w = weathering;
        p.record.bounds_max.w = blend;
        return p;
    };
    const uint32_t boxes = render::kDrawShapeBoxes << render::kUvDrawShapeShift;
    const uint32_t spheres = render::kDrawShapeSpheres << render::kUvDrawShapeShift;
    const uint32_t meshes = render::kDrawShapeMeshes << render::kUvDrawShapeShift;
    const uint32_t no_maps = render::kUvDrawNoMaps, plain = render::kUvDrawPlain;
    const std::vector<PackedObject> records = {
        record(0, 3, 3), record(0, 0, 0),       record(1, 0, 0),          record(2, 0, 0),
        record(2, 0, 1), record(1.5f, 0, 0),    record(-1, 0.4f, 0),      record(2.4f, 0, 0),
        record(3, 0, 0), record(0, 0, 0, 0.3f), record(0, 0, 0, 0, 0.5f), record(0, 0, 0, 0, 1)};
    struct Case {
        std::vector<uint32_t> order;
        uint32_t start, end, bits;
        std::vector<uint8_t> named = {};  // records whose material names maps still streaming in
    };
    const Case cases[] = {
        {{0, 1}, 0, 1, boxes | plain},                   // a map on the one record
        {{0, 1}, 1, 2, boxes | no_maps | plain},         // the second only
        {{0, 1}, 0, 2, boxes | plain},                   // one of two has maps
        {{1, 2}, 0, 2, no_maps | plain},                 // a box and a sphere: any shape
        {{2}, 0, 1, spheres | no_maps | plain},          //
        {{3, 7}, 0, 2, meshes | no_maps | plain},        // 2 and 2.4 are both meshes
        {{3, 4}, 0, 2, meshes | plain},                  // a normal map on the second
        {{5}, 0, 1, no_maps | plain},                    // 1.5 is neither sphere nor mesh
        {{8}, 0, 1, no_maps | plain},                    // nor 3
        {{6}, 0, 1, boxes | no_maps | plain},            // negative shapes draw as boxes; 0.4 is no map
        {{1, 9}, 0, 2, boxes | no_maps},                 // one weathers
        {{1, 10}, 0, 2, boxes | no_maps | plain},        // 0.5 does not blend
        {{11, 1}, 0, 2, boxes | no_maps},                // 1 does
        {{4, 1, 0}, 1, 3, boxes | plain},                // through the order, from `start`
        {{0, 1}, 1, 1, 0},                               // empty
        {{1}, 0, 2, 0},                                  // past the order
        {{1, 12}, 0, 2, 0},                              // past the records
        {{1}, 0, 1, boxes | plain, {0, 1}},              // its maps named, not arrived yet
        {{1, 2}, 0, 2, plain, {0, 0, 1}},                // one of two named
        {{2}, 0, 1, spheres | no_maps | plain, {0, 1}},  // another record's
        {{1}, 0, 1, boxes | no_maps | plain, {1}},       // past the marks: its fields decide
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::shared_draw_bits(records, c.order, c.start, c.end, c.named), c.bits)
            << c.start << ".." << c.end << " of " << c.order.size();
}

// Only a record no discard of the scene pass's pixel shader can reach is drawn opaque (depth tested
// before shading, back faces culled); another one-sided one has its back faces culled too; one
// camera rays do not see is not drawn at all.
TEST(RasterOrder, DrawKindOfARecord) {
    using render::RasterDraw;
    struct Case {
        const char* name;
        float flags, culling, cutoff, glass, lift;
        std::optional<float> ground;
        RasterDraw kind;
    };
    const Case cases[] = {
        {"a plain one-sided box", 7, 0, 0, 0, 0, std::nullopt, RasterDraw::kOpaque},
        {"one that culls back faces for every ray", 7, 2, 0, 0, 0, std::nullopt, RasterDraw::kOpaque},
        {"a two-sided one", 7, 1, 0, 0, 0, std::nullopt, RasterDraw::kOther},
        {"a coverage cutoff", 7, 0, 0.5f, 0, 0, std::nullopt, RasterDraw::kOneSided},
        {"a dithered cutoff", 7, 0, -1.5f, 0, 0, std::nullopt, RasterDraw::kOneSided},
        {"thin glass", 7, 0, 0, 0.4f, 0, std::nullopt, RasterDraw::kOneSided},
        {"resting on the ground", 7, 0, 0, 0, 1, 0.0f, RasterDraw::kOpaque},
        {"partly under the ground", 7, 0, 0, 0, 0.5f, 0.0f, RasterDraw::kOneSided},
        {"two-sided and partly under the ground", 7, 1, 0, 0, 0.5f, 0.0f, RasterDraw::kOther},
        {"a two-sided cutoff", 7, 1, 0.5f, 0, 0, std::nullopt, RasterDraw::kOther},
        {"under a ground below it", 7, 0, 0, 0, 0.5f, -0.6f, RasterDraw::kOpaque},
        {"first-person only", 8, 0, 0, 0, 0, std::nullopt, RasterDraw::kHidden},
        {"no flags", 0, 1, 0.5f, 0, 0, 0.0f, RasterDraw::kHidden},
    };
    for (const Case& c : cases) {
        ObjectRecord r;
        // A box two units across lifted by `lift`: its lowest corner is at lift - 1.
        r.model = Mat4::translation({0, c.lift, 0});
        r.bounds_min = {-1, -1, -1, 0};
        r.bounds_max = {1, 1, 1, 0};
        r.surface_settings = {1, c.cutoff, c.culling, 0};
        r.optics.x = c.glass;
        r.water_absorption.w = c.flags;
        EXPECT_EQ(render::raster_draw_kind(r, c.ground), c.kind) << c.name;
    }
}

TEST(RasterOrder, CapacityIsAPowerOfTwo) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1},       {2, 2},
                                                   {3, 4}, {4096, 4096}, {4097, 8192}};
    for (auto [n, capacity] : cases) EXPECT_EQ(render::raster_order_capacity(n), capacity) << n;
}

TEST(RasterOrder, TranslucentViewmodelRecordsFarthestFirst) {
    auto record = [](float z, float opacity, float cutoff, float flags) {
        ObjectRecord r;
        r.model = Mat4::identity();
        r.bounds_min = {-1, -1, z - 1, 0};
        r.bounds_max = {1, 1, z + 1, 0};
        r.surface_settings = {opacity, cutoff, 0, 0};
        r.water_absorption.w = flags;
        return r;
    };
    const ObjectRecord records[] = {record(2, 0.5f, 0, 8),  record(5, 0.5f, 0, 9),    record(9, 1.0f, 0, 8),
                                    record(7, 0.5f, -1, 8), record(2, 0.3f, 0.2f, 8), record(20, 0.5f, 0, 1)};
    EXPECT_EQ(render::translucent_viewmodel_order(records, {}), (std::vector<uint32_t>{1, 0, 4}));
}

}  // namespace
}  // namespace zerel::test
