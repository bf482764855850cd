// Level-of-detail selection: the level rule with its hysteresis, and when passes run, with a fake
// clock.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render/renderer/lod_selection.h"

namespace zerel::test {
namespace {

using namespace zerel::render;
using namespace std::chrono_literals;

std::vector<LodLevel> levels(std::initializer_list<float> errors) {
    std::vector<LodLevel> out;
    for (float e : errors) {
        LodLevel l;
        l.error = e;
        l.triangles = 10;
        out.push_back(l);
    }
    return out;
}

TEST(LodSelection, LevelRuleWithHysteresis) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<LodLevel> chain;
        float p, t;
        uint8_t current, expected;
    };
    const auto chain = levels({0, 0.1f, 1});
    const Case cases[] = {
        {chain, 1, 1, 0, 1},     // level 2 fits T but not 0.8 T: coarsen to 1 only
        {chain, 1, 1, 1, 1},     // stays: level 2 is not within 0.8 T
        {chain, 0.5f, 1, 1, 2},  // far enough to coarsen
        {chain, 5, 1, 2, 1},     // refine as soon as the current level's error exceeds T
        {chain, inf, 1, 2, 0},   // camera inside the bounds
        {chain, 1, 0, 2, 0},     // selection off
        {levels({0}), 0.01f, 1, 0, 0}, {levels({0, 0, 0}), inf, 1, 0, 0},  // 0 × ∞ compares false
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_lod_level(c.chain, c.p, c.t, c.current), c.expected) << c.p << " " << int(c.current);
}

struct LodScene {
    explicit LodScene(size_t count, float x = 10.0f) {
        tables.mesh_levels.push_back(levels({0, 0.1f, 1}));
        for (size_t i = 0; i < count; ++i) {
            PackedObject p;
            p.record.model.columns[3] = {x + static_cast<float>(i) * 0.001f, 0, 0, 1};
            p.record.bounds_min = {-0.5f, -0.5f, -0.5f, 0};
            p.record.bounds_max = {0.5f, 0.5f, 0.5f, 0};
            records.push_back(p);
            LodInstance instance;
            instance.object = static_cast<uint32_t>(i);
            tables.instances.push_back(instance);
        }
    }
    void apply(const std::vector<LodChange>& changes) {
        for (const LodChange& c : changes) tables.instances[c.instance].level = c.level;
    }
    LodTables tables;
    std::vector<PackedObject> records;
};

TEST(LodSelection, PassesFollowTheCameraAndTheClock) {
    LodScene scene(3, 20.0f);
    LodSelection selection;
    // fov 90° and 200 pixels: 100 pixels per unit at distance 1.
    LodView view{{0, 0, 0}, 90.0f, 200, 1.0f, true, false};
    const auto t0 = LodSelection::Clock::time_point{} + 1h;
    // The first pass is full and forced: every instance gets a change.
    auto changes = selection.step(view, scene.tables, scene.records, t0);
    EXPECT_EQ(changes.size(), 3u);
    scene.apply(changes);
    EXPECT_EQ(scene.tables.instances[0].level, 1);  // distance 19.5: P ≈ 5.1
    // Still camera: nothing.
    EXPECT_TRUE(selection.step(view, scene.tables, scene.records, t0 + 500ms).empty());
    // A small move within 100 ms of the last pass: nothing yet.
    view.eye = {-1, 0, 0};
    EXPECT_TRUE(selection.step(view, scene.tables, scene.records, t0 + 550ms).empty());
    view.eye = {-2, 0, 0};
    EXPECT_TRUE(selection.step(view, scene.tables, scene.records, t0 + 560ms)
                    .empty());  // incremental pass, no switch
    EXPECT_EQ(selection.last_statistics().counts[1], 3u);
    // A jump of 25 units starts a full pass at once; far away the instances coarsen.
    view.eye = {-150, 0, 0};
    changes = selection.step(view, scene.tables, scene.records, t0 + 565ms);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].level, 2);
    // A changed threshold starts a pass even with a still camera.
    scene.apply(changes);
    view.threshold = 0.01f;
    changes = selection.step(view, scene.tables, scene.records, t0 + 566ms);
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].level, 0);
    // Toggling the tint forces a pass that rewrites every instance.
    scene.apply(changes);
    view.tint = true;
    EXPECT_EQ(selection.step(view, scene.tables, scene.records, t0 + 567ms).size(), 3u);
}

TEST(LodSelection, IncrementalPassesApplyTheMostUrgent256) {
    LodScene scene(300, 6.0f);
    LodSelection selection;
    LodView view{{-14, 0, 0}, 90.0f, 200, 1.0f, true, false};
    const auto t0 = LodSelection::Clock::time_point{} + 1h;
    scene.apply(selection.step(view, scene.tables, scene.records, t0));
    EXPECT_EQ(scene.tables.instances[0].level, 1);
    // Move closer (under 25 units) after 100 ms: all 300 refine; 256 are applied.
    view.eye = {-4.0f, 0, 0};
    const auto changes = selection.step(view, scene.tables, scene.records, t0 + 150ms);
    EXPECT_EQ(changes.size(), 256u);
    EXPECT_TRUE(selection.reevaluate);
    scene.apply(changes);
    // The re-evaluation flag starts another pass with a still camera once 100 ms have passed.
    EXPECT_TRUE(selection.step(view, scene.tables, scene.records, t0 + 200ms).empty());
    EXPECT_EQ(selection.step(view, scene.tables, scene.records, t0 + 260ms).size(), 44u);
    EXPECT_FALSE(selection.reevaluate);
}

TEST(LodSelection, RecordsAtALevel) {
    LodInstance instance;
    instance.texture_info = {3, 0.5f, 4, 1};
    instance.material_maps = {1, 2, 3, 4};
    instance.geometry_w = 77;
    instance.bounds_word = 9;
    instance.base_color = {0.5f, 0.5f, 0.5f};
    LodLevel standin;
    standin.standin = true;
    standin.standin_texture_info = {7, 1, 8, 1};
    standin.standin_depth = 0.25f;
    standin.geometry = {10, 20, 30, 0};
    ObjectRecord current;
    current.color = {0.5f, 0.5f, 0.5f, 1};
    const ObjectRecord r = build_lod_object_record(instance, standin, current, true, 1);
    EXPECT_EQ(r.texture_info, standin.standin_texture_info);
    EXPECT_EQ(r.material_maps, (Vec4{0, 0, 0, -0.25f}));
    EXPECT_EQ(r.geometry, (UVec4{10, 20, 30, 0}));
    EXPECT_EQ(r.color, (Vec4{0.125f, 0.5f, 0.125f, 1}));
    const ObjectRecord back = build_lod_object_record(instance, levels({0})[0], r, false, 0);
    EXPECT_EQ(back.texture_info, instance.texture_info);
    EXPECT_EQ(back.geometry.w, 77u);
    EXPECT_EQ(back.bounds_min.w, 9.0f);
    EXPECT_EQ(back.color, (Vec4{0.5f, 0.5f, 0.5f, 1}));
}

}  // namespace
}  // namespace zerel::test
