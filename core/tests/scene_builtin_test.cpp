// The built-in scenes, undo history and scene equality, the default effect.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/effects/effect_asset.h"
#include "core/scene/scene_file.h"
#include "core/scene/scene_history.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;

TEST(BuiltinScenes, FirstPerson) {
    const Scene scene = first_person_scene();
    EXPECT_EQ(scene.version, 1u);
    // Has to stop the test on a mismatch, since objects[40] is indexed further down.
    ASSERT_EQ(scene.objects.size(), 41u);
    int textured = 0;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& o = scene.objects[i];
        // Ids start at 1 and follow list order, which lets the checks below pick objects by id.
        EXPECT_EQ(o.id, i + 1);
        EXPECT_EQ(o.primitive, PrimitiveKind::Cube);
        EXPECT_FALSE(o.parent.has_value());
        EXPECT_EQ(o.material.emission, (o.id == 15 || o.id == 18) ? 4.0f : 0.0f) << o.id;
        const bool has_textures = o.material.base_color_texture && o.material.normal_texture;
        // Objects 15 and 18 are the emissive ones and have no texture pair; 33 lacks the pair too
        // but does not glow. That leaves 41 - 3 = 38 textured objects for the count after the
        // loop.
        EXPECT_EQ(has_textures, o.id != 15 && o.id != 18 && o.id != 33) << o.id;
        textured += has_textures;
    }
    EXPECT_EQ(textured, 38);
    EXPECT_EQ(scene.objects[0].name, "Courtyard paving");
    EXPECT_EQ(scene.objects[40].transform.scale, (Vec3{1.3f, 1.8f, 1.3f}));
    EXPECT_EQ(scene.player_spawn, (PlayerSpawn{{0, 1.75f, 8}, 0, 0.02f}));
    EXPECT_TRUE(scene.effects.empty());
    EXPECT_EQ(scene.sun_direction, (Float3{-0.45f, 0.82f, 0.35f}));
    EXPECT_EQ(scene.exposure, 1.15f);
    EXPECT_EQ(scene.atmosphere, Atmosphere{});
    EXPECT_EQ(scene.post, PostProcess{});
    EXPECT_EQ(scene.lighting, LightSampling{});
    EXPECT_EQ(scene.viewmodel, ViewmodelSettings{});
    EXPECT_EQ(scene_file_version(scene), 1u);
}

TEST(BuiltinScenes, Playground) {
    const Scene scene = material_playground_scene();
    EXPECT_EQ(scene.name, "Material playground");
    ASSERT_EQ(scene.objects.size(), 4u);
    const char* names[] = {"Amethyst", "Porcelain", "Copper", "Plinth"};
    for (uint32_t i = 0; i < 4; ++i) {
        const Object& o = scene.objects[i];
        EXPECT_EQ(o.id, i + 1);
        EXPECT_EQ(o.name, names[i]);
        // Only the first object carries a script, and only the third, Copper, is turned.
        EXPECT_EQ(o.script.has_value(), i == 0);
        EXPECT_EQ(o.transform.rotation[1], i == 2 ? 22.0f : 0.0f);
    }
    EXPECT_EQ(scene.objects[0].script, std::optional<std::string>("Sandbox.Spin"));
    EXPECT_EQ(scene.objects[3].transform.scale, (Vec3{2.4f, 0.3f, 2.4f}));
    EXPECT_EQ(scene.objects[0].material.color, (Float3{0.48f, 0.23f, 0.85f}));
    EXPECT_EQ(scene.objects[0].material.normal_strength, 1.0f);
    EXPECT_FALSE(scene.player_spawn.has_value());
}

TEST(BuiltinScenes, ValidFreshAndIndependent) {
    for (const Scene& scene : {first_person_scene(), material_playground_scene(), empty_scene()}) {
        // message_of turns a success into "ok", so a scene that fails validation shows its message
        // in the output.
        EXPECT_EQ(message_of(scene.validate()), "ok") << scene.name;
    }
    Scene a = first_person_scene();
    const Scene b = first_person_scene();
    EXPECT_EQ(a, b);
    // Changing one scene after the two compared equal shows that a second call does not hand out
    // shared state.
    a.objects[0].material.base_color_texture = "Textures/other.png";
    EXPECT_NE(a, b);
    EXPECT_EQ(material_playground_scene(), material_playground_scene());
}

// Each row makes one change to a clone of the same base, so a false result can be put down to that
// change. Order counts as content, and an optional holding a default or empty value differs from
// an unset one, as the spawn and hdri rows show.
TEST(SceneEquality, ExactFieldByField) {
    const Scene base = testing::scene_with_cubes(2);
    struct Case {
        std::string name;
        std::function<void(Scene&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"copy", [](Scene&) {}, true},
        {"objects swapped", [](Scene& s) { std::swap(s.objects[0], s.objects[1]); }, false},
        {"effects swapped",
         [](Scene& s) {
             s.effects = {{2, "b.zerelfx"}, {1, "a.zerelfx"}};
         },
         false},
        {"exposure", [](Scene& s) { s.exposure = 2.0f; }, false},
        {"spawn at origin", [](Scene& s) { s.player_spawn = PlayerSpawn{}; }, false},
        {"empty hdri", [](Scene& s) { s.atmosphere.sky.hdri = ""; }, false},
        {"NaN", [](Scene& s) { s.objects[1].velocity[0] = NAN; }, false},
    };
    for (const Case& c : cases) {
        Scene changed = base.clone();
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.name;
    }
    // Floats compare by value and not by bits, so 0.0 and -0.0 make equal scenes.
    Scene zero = base.clone();
    zero.exposure = 0.0f;
    Scene negative = base.clone();
    negative.exposure = -0.0f;
    EXPECT_EQ(zero, negative);
    Scene nan = base.clone();
    nan.sun_intensity = NAN;
    // Comparing a scene with itself must still come out unequal when it holds a NaN, so equality
    // may not take a shortcut for identical addresses. SceneHistory shows the effect below.
    EXPECT_NE(nan, nan);
}

Scene numbered(int n) {
    Scene scene = empty_scene();
    scene.name = std::to_string(n);
    return scene;
}

TEST(SceneHistory, RecordingSnapshots) {
    SceneHistory history;
    history.record(numbered(0));
    ASSERT_EQ(history.undo.size(), 1u);
    // Put in by hand to reveal whether record clears the redo list.
    history.redo.push_back(numbered(99));
    // Equal to the newest snapshot, so nothing is added and redo survives. The differing scene
    // recorded next is what empties redo.
    history.record(numbered(0));
    EXPECT_EQ(history.undo.size(), 1u);
    EXPECT_EQ(history.redo.size(), 1u);
    history.record(numbered(1));
    EXPECT_TRUE(history.redo.empty());

    Scene nan = numbered(1);
    nan.exposure = NAN;
    history.record(nan);
    // A scene with a NaN never equals its own snapshot, so recording it twice adds two entries: 0,
    // 1 and the two NaN scenes make 4.
    history.record(nan);
    EXPECT_EQ(history.undo.size(), 4u);

    SceneHistory full;
    for (int i = 0; i < 64; ++i) full.record(numbered(i));
    EXPECT_EQ(full.undo.size(), 64u);
    // The 65th distinct snapshot pushes out the oldest, so "0" goes and the list runs from "1" to
    // "64".
    full.record(numbered(64));
    ASSERT_EQ(full.undo.size(), 64u);
    EXPECT_EQ(full.undo.front().name, "1");
    EXPECT_EQ(full.undo.back().name, "64");
}

TEST(SceneHistory, LayerListsCompareLayerByLayer) {
    std::vector<MaterialLayer> a(2), b(2);
    EXPECT_TRUE(material_layer_lists_equal(a, b));
    // An empty string is not the same as no texture. The change is in the second layer, so
    // comparing only the first would miss it.
    b[1].height_texture = "";
    EXPECT_FALSE(material_layer_lists_equal(a, b));
}

TEST(EffectAsset, DefaultValue) {
    EffectAsset a = EffectAsset::make_default();
    const EffectAsset b = EffectAsset::make_default();
    EXPECT_EQ(a.version, 1u);
    ASSERT_EQ(a.emitters.size(), 1u);
    EXPECT_FALSE(a.light.has_value());
    EXPECT_EQ(a.attachment_loss, AttachmentLoss::Finish);
    EXPECT_EQ(a.attachment_scale, AttachmentScale::Ignore);
    const ParticleEmitter& e = a.emitters[0];
    // The duration is set and happens to be 0, which differs from an unset one.
    EXPECT_EQ(e.duration, std::optional<float>(0.0f));
    EXPECT_FALSE(e.sprite.has_value());
    EXPECT_EQ(e.capacity, 64u);
    EXPECT_EQ(e.lifetime, (Float2{0.065f, 0.065f}));
    EXPECT_EQ(e.color_start, (Float4{12, 4, 0.5f, 1}));
    EXPECT_EQ(e.color_end, (Float4{4, 0.3f, 0, 0}));
    EXPECT_EQ(a, b);
    // The two defaults must not share their emitters: b keeps its burst of 1 after a is changed.
    a.emitters[0].burst = 9;
    EXPECT_EQ(b.emitters[0].burst, 1u);
}

}  // namespace
}  // namespace zerel
