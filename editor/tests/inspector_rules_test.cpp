// The inspector's edit rules without drawing: component and material
// defaults, coupled ranges, relative transforms, seeds and the mesh
// information lines read from real model files.
#include <gtest/gtest.h>

#include <thread>

#include "core/model/model_files.h"
#include "core/tests/test_folder.h"
#include "editor/ui/inspector/inspector_rules.h"

namespace zerel::editor {
namespace {

// Builds Object, range and patch values by hand, passes them straight to the inspector's rule
// functions and compares the results field by field, so no window or running editor is needed.
// Most tests here are pure value checks. The level-of-detail test is the exception: it saves a
// model into a temporary folder and asks for its label through one MeshInfoCaches that lives for
// the whole test, so its steps depend on their order. The generator test at the end relies on the
// seed derivation that the seed test pins to a fixed number.
TEST(InspectorRules, AddedComponentsStartWithTheirDefaults) {
    const std::vector<EffectTemplate> templates{{7, "Effects/smoke.zerelfx"}, {9, "Effects/fire.zerelfx"}};
    struct ScriptCase {
        std::vector<std::string> names;
        ScriptBackend backend;
        const char* written;
    };
    // The first known script name wins whatever the backend is. Only an empty list falls back to a
    // name that depends on the backend, so {"Game.Door", "Game.Lift"} gives Game.Door even with
    // Rust.
    const ScriptCase scripts[] = {{{}, ScriptBackend::Rust, "Rust.Spin"},
                                  {{}, ScriptBackend::Csharp, "Sandbox.Spin"},
                                  {{"Game.Door", "Game.Lift"}, ScriptBackend::Rust, "Game.Door"}};
    for (const ScriptCase& c : scripts) {
        Object object;
        add_component(object, ComponentKind::Script, c.names, c.backend, templates);
        EXPECT_EQ(object.script, c.written);
    }

    Object object;
    // Set before Physics is added, so the later check can tell a velocity that was kept from one
    // that was reset.
    object.velocity = Vec3{1.0f, 2.0f, 3.0f};
    for (ComponentKind kind : {ComponentKind::Audio, ComponentKind::Light, ComponentKind::Effect,
                               ComponentKind::Physics, ComponentKind::Animation})
        add_component(object, kind, {}, ScriptBackend::Csharp, templates);
    ASSERT_TRUE(object.audio && object.light && object.effect && object.animation);
    const AudioSource& audio = *object.audio;
    EXPECT_FALSE(audio.clip);
    EXPECT_EQ(audio.volume, 1.0f);
    EXPECT_EQ(audio.pitch, 1.0f);
    EXPECT_EQ(audio.min_distance, 1.0f);
    EXPECT_EQ(audio.max_distance, 50.0f);
    EXPECT_TRUE(audio.enabled && audio.play_on_start && audio.pause_with_world);
    EXPECT_FALSE(audio.looping);
    const LightSource& light = *object.light;
    EXPECT_EQ(light.kind, LightKind::Point);
    EXPECT_EQ(light.color, (Float3{1.0f, 0.92f, 0.82f}));
    EXPECT_EQ(light.intensity, 8.0f);
    EXPECT_EQ(light.range, 20.0f);
    EXPECT_EQ(light.radius, 0.05f);
    EXPECT_EQ(light.size, (Float2{1.0f, 1.0f}));
    EXPECT_EQ(light.inner_angle, 25.0f);
    EXPECT_EQ(light.outer_angle, 35.0f);
    EXPECT_FALSE(light.two_sided);
    EXPECT_TRUE(light.cast_shadows && light.enabled);
    EXPECT_EQ(object.effect->template_id, 7u) << "the first registered template";
    EXPECT_EQ(object.effect->scale, (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(object.effect->seed, 0u);
    EXPECT_TRUE(object.dynamic);
    EXPECT_EQ(object.velocity, (Vec3{1.0f, 2.0f, 3.0f})) << "physics keeps the velocity";
    EXPECT_EQ(*object.animation, (AnimationState{0, 0.0f, 1.0f, true, true}));

    // Removal is not the mirror of adding: it clears the dynamic flag and also zeroes the
    // velocity, so adding Physics again would start from rest.
    remove_component(object, ComponentKind::Physics);
    EXPECT_FALSE(object.dynamic);
    EXPECT_EQ(object.velocity, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(InspectorRules, OfferedComponents) {
    Object cube;
    EXPECT_EQ(offered_components(cube, false).size(), 5u) << "no animation on a cube";
    Object mesh;
    mesh.primitive = PrimitiveKind::Mesh;
    EXPECT_EQ(offered_components(mesh, false).back(), ComponentKind::Animation);
    // The second argument marks a selection of mixed primitives. It drops Animation even though
    // this object is a mesh.
    EXPECT_EQ(offered_components(mesh, true).size(), 5u) << "mixed primitives offer no animation";
    const std::vector<EffectTemplate> one{{1, "a"}};
    // A kind is offered only while the object lacks it, so adding each one to a mesh empties the
    // list. A template is supplied because the effect needs one to refer to.
    for (ComponentKind kind : kComponentKinds) add_component(mesh, kind, {}, ScriptBackend::Csharp, one);
    EXPECT_TRUE(offered_components(mesh, false).empty());
    // An effect needs at least one template to be available: 0 refuses it and 1 allows it, while a
    // light is available at 0.
    EXPECT_FALSE(component_available(ComponentKind::Effect, 0));
    EXPECT_TRUE(component_available(ComponentKind::Effect, 1));
    EXPECT_TRUE(component_available(ComponentKind::Light, 0));
}

TEST(InspectorRules, OptionalMaterialAndDecalParts) {
    EXPECT_EQ(new_thin_glass(), (ThinGlass{1.0f, {1.0f, 1.0f, 1.0f}, 1.5f}));
    EXPECT_EQ(kFixedWaterDepth, 0.04f);
    Object cube;
    // Adding a decal also switches collision off as a side effect, which is checked below.
    set_decal_present(cube, true);
    ASSERT_TRUE(cube.decal);
    EXPECT_EQ(*cube.decal, (Decal{0, 255, {60.0f, 85.0f}, 0.1f, {0.0f, 0.0f, 1.0f, 1.0f}, true, true, true}));
    EXPECT_FALSE(cube.collidable);
    // Collision is turned on again by hand to show that removing the decal does not clear the flag
    // a second time.
    cube.collidable = true;
    set_decal_present(cube, false);
    EXPECT_FALSE(cube.decal);
    EXPECT_TRUE(cube.collidable);
}

TEST(InspectorRules, CoupledRanges) {
    struct Case {
        float min_distance, max_distance;
        FloatRange full_volume, audible;
    };
    // Each distance stays 0.01 away from the other. With 1 and 50, full volume may run to 50 -
    // 0.01 = 49.99 and the audible distance starts at 1 + 0.01 = 1.01. With 0.01 and 0.015 the
    // upper limit would be 0.005, below the minimum, so it is raised to 0.01 and the range shrinks
    // to one point instead of turning inside out.
    const Case cases[] = {{1.0f, 50.0f, {0.01f, 49.99f}, {1.01f, 100000.0f}},
                          {0.01f, 0.015f, {0.01f, 0.01f}, {0.02f, 100000.0f}}};
    for (const Case& c : cases) {
        AudioSource audio = new_audio_source();
        audio.min_distance = c.min_distance;
        audio.max_distance = c.max_distance;
        FloatRange full = audio_min_distance_range(audio), audible = audio_max_distance_range(audio);
        // The limits come from float sums such as 50 - 0.01, so they are compared with a rounding
        // tolerance, not exactly.
        EXPECT_FLOAT_EQ(full.min, c.full_volume.min);
        EXPECT_FLOAT_EQ(full.max, c.full_volume.max);
        EXPECT_FLOAT_EQ(audible.min, c.audible.min);
        EXPECT_FLOAT_EQ(audible.max, c.audible.max);
    }
    // A range of a single point is valid input: any value, here 0.3, lands on that point.
    EXPECT_EQ(clamp_to(0.3f, {0.01f, 0.01f}), 0.01f);
    LightSource spot = new_light_source();
    // The inner angle's upper limit follows this light's own outer angle, so narrowing the spot to
    // 20 lowers the limit to 20.
    spot.outer_angle = 20.0f;
    EXPECT_EQ(spot_inner_angle_range(spot).max, 20.0f);
    Decal decal = new_decal();
    // The fade distances limit each other without a gap, unlike the audio distances: start may
    // rise to the current end, 85, and end may fall to the current start, 60.
    EXPECT_EQ(decal_fade_start_range(decal).max, 85.0f);
    EXPECT_EQ(decal_fade_end_range(decal).min, 60.0f);
    EXPECT_EQ(decal_fade_end_range(decal).max, 180.0f);
}

TEST(InspectorRules, RelativeTransformChange) {
    RelativeTransformRows before, after;
    after.move.y = 2.5f;
    // Untouched rows must give neutral values, 0 for translation and rotation but 1 for scale,
    // because the scale part is a factor and not a difference.
    TransformDelta one_axis = relative_transform_change(before, after);
    EXPECT_EQ(one_axis.translate, (Vec3{0.0f, 2.5f, 0.0f}));
    EXPECT_EQ(one_axis.rotate, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(one_axis.scale_factor, (Vec3{1.0f, 1.0f, 1.0f}));
    // Starting from 2 instead of 1 tells a ratio from a plain copy or a difference: 3 / 2 = 1.5,
    // where a difference would give 1.
    before.scale = Vec3{2.0f, 1.0f, 1.0f};
    after.scale = Vec3{3.0f, 1.0f, 1.0f};
    after.rotate = Vec3{0.0f, 0.0f, -15.0f};
    TransformDelta turned = relative_transform_change(before, after);
    EXPECT_EQ(turned.scale_factor, (Vec3{1.5f, 1.0f, 1.0f}));
    EXPECT_EQ(turned.rotate.z, -15.0f);
}

TEST(InspectorRules, Seeds) {
    EXPECT_EQ(next_random_seed(0), 2831677490u) << "FNV-1a of eight zero bytes, upper half";
    // The seed depends on the previous seed alone, so the same start gives the same sequence.
    EXPECT_EQ(next_random_seed(next_random_seed(0)), next_random_seed(2831677490u));
    // The first argument is the shared seed and the second the node's id. The exact number is
    // pinned, so a change to the derivation shows up here.
    EXPECT_EQ(derived_node_seed(7, 42), 1974314870u);
    EXPECT_NE(derived_node_seed(7, 42), derived_node_seed(7, 43));
}

TEST(InspectorRules, KindGlyphs) {
    Object empty;
    empty.primitive = PrimitiveKind::Empty;
    EXPECT_EQ(entity_kind_glyph(empty), "\u25CE");
    empty.effect = ObjectEffect{};
    EXPECT_EQ(entity_kind_glyph(empty), "\u2728");
    // The object now carries an effect, a sound and a light together, and the light's glyph wins
    // over the other two.
    empty.audio = new_audio_source();
    empty.light = new_light_source();
    EXPECT_EQ(entity_kind_glyph(empty), "\U0001F4A1");
    Object sphere;
    sphere.primitive = PrimitiveKind::Sphere;
    EXPECT_EQ(entity_kind_glyph(sphere), "\u25CB");
}

// A model whose single part has 12,000 triangles and the given levels.
ModelAsset model_with_levels(std::span<const LodLevel> levels) {
    MeshPart part;
    part.name = "body";
    // The corners are (0,0,0), (1,0,0) and (0,1,0), which matches the bounds given to the MeshRef
    // in the label test.
    for (int i = 0; i < 3; ++i) {
        MeshVertex vertex;
        vertex.position = {static_cast<float>(i == 1), static_cast<float>(i == 2), 0.0f};
        vertex.normal = {0.0f, 0.0f, 1.0f};
        part.vertices.push_back(vertex);
    }
    // The same triangle is repeated because only the count matters: 12,000 triangles make 36,000
    // indices over three vertices.
    for (int t = 0; t < 12000; ++t) part.indices.insert(part.indices.end(), {0u, 1u, 2u});
    for (const LodLevel& level : levels) {
        MeshLod lod;
        lod.error = level.error;
        for (uint64_t t = 0; t < level.triangles; ++t) lod.indices.insert(lod.indices.end(), {0u, 1u, 2u});
        part.lods.push_back(std::move(lod));
    }
    ModelAsset model;
    model.name = "statue";
    model.parts.push_back(std::move(part));
    return model;
}

TEST(InspectorRules, LevelOfDetailLabel) {
    const LodLevel levels[] = {{6000, 0.004f}, {3000, 0.011f}};
    EXPECT_EQ(format_lod_label(12000, levels), "Levels of detail: 12000 > 6000 (0.004) > 3000 (0.011)");
    // Without further levels there is no label at all, rather than one with the base count alone.
    EXPECT_FALSE(format_lod_label(12000, {}));

    TempDir folder = test_folder();
    std::filesystem::create_directories(folder.path() / "Models");
    Status saved =
        save_model_asset(model_with_levels(levels), folder.path() / "Models/statue.zerelasset", true);
    ASSERT_TRUE(saved.ok()) << saved.error().one_line();
    Object statue;
    statue.primitive = PrimitiveKind::Mesh;
    // The path is relative to the project folder, which is passed separately on each call.
    statue.mesh = MeshRef{"Models/statue.zerelasset", 0, 12000, {0, 0, 0}, {1, 1, 0}};
    MeshInfoCaches caches;
    EXPECT_EQ(inspector_lod_label(caches, folder.path(), statue),
              "Levels of detail: 12000 > 6000 (0.004) > 3000 (0.011)");
    EXPECT_TRUE(inspector_clip_names(caches, folder.path(), statue).empty()) << "no animation component";
    statue.animation = new_animation_state();
    EXPECT_TRUE(inspector_clip_names(caches, folder.path(), statue).empty()) << "a model without a rig";
    // One file has one summary; the clip name queries above added none.
    EXPECT_EQ(caches.lod_summaries.size(), 1u);

    // The file holds only part 0, so part 1 must yield no label instead of reading past the end.
    Object beyond = statue;
    beyond.mesh->part = 1;
    EXPECT_FALSE(inspector_lod_label(caches, folder.path(), beyond));
    Object missing = statue;
    missing.mesh->path = "Models/gone.zerelasset";
    EXPECT_FALSE(inspector_lod_label(caches, folder.path(), missing));

    // A rewritten file has a new time and is read again.
    const LodLevel fewer[] = {{4000, 0.02f}};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(
        save_model_asset(model_with_levels(fewer), folder.path() / "Models/statue.zerelasset", true).ok());
    // The time is pushed five seconds ahead so that it differs from the first save even where file
    // times are coarse.
    std::filesystem::last_write_time(folder.path() / "Models/statue.zerelasset",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(inspector_lod_label(caches, folder.path(), statue), "Levels of detail: 12000 > 4000 (0.020)");

    // Written back within the clock's step, the file keeps its time: its size tells the change.
    const auto time = std::filesystem::last_write_time(folder.path() / "Models/statue.zerelasset");
    // The two versions differ in length: 6000 + 3000 level triangles store 27,000 indices, against
    // 12,000 for the single level of 4000.
    ASSERT_TRUE(
        save_model_asset(model_with_levels(levels), folder.path() / "Models/statue.zerelasset", true).ok());
    std::filesystem::last_write_time(folder.path() / "Models/statue.zerelasset", time);
    EXPECT_EQ(inspector_lod_label(caches, folder.path(), statue),
              "Levels of detail: 12000 > 6000 (0.004) > 3000 (0.011)");
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

TEST(InspectorRules, GeneratorNodePatches) {
    NodeEdit edit;
    edit.params.insert_or_assign("count", JsonValue(uint64_t{5}));
    edit.params.insert_or_assign("spacing", JsonValue(2.0));
    edit.seed = 7;
    edit.inputs = {{"source", 3u}};
    // Names the fields the user changed. It matters only when several nodes are patched.
    edit.edited = {"count"};
    const uint32_t one[] = {12};
    std::vector<GeneratorPatch> single = generator_node_patches(one, edit);
    ASSERT_EQ(single.size(), 1u);
    const JsonMap& whole = single[0].patch.as_object();
    // A single node receives the whole edit, so spacing is sent although only count was edited.
    EXPECT_EQ(whole.find("params")->as_object().size(), 2u);
    EXPECT_EQ(*whole.find("seed"), JsonValue(uint64_t{7}));
    EXPECT_EQ(whole.find("inputs")->as_object().find("source")->as_unsigned(), 3u);

    const uint32_t two[] = {12, 40};
    std::vector<GeneratorPatch> several = generator_node_patches(two, edit);
    ASSERT_EQ(several.size(), 2u);
    // With several nodes, sending unedited values would overwrite the settings in which the nodes
    // differ, so seed and inputs are left out.
    for (const GeneratorPatch& patch : several) {
        const JsonMap& entry = patch.patch.as_object();
        EXPECT_EQ(entry.find("params")->as_object().size(), 1u) << "only the edited parameter";
        EXPECT_TRUE(entry.find("params")->as_object().contains("count"));
        EXPECT_FALSE(entry.contains("seed"));
        EXPECT_FALSE(entry.contains("inputs"));
    }
    edit.edited = {"seed"};
    // Each node gets its own seed derived from 7 and its id, so nodes 12 and 40 do not end up with
    // the same one.
    edit.reseed_each = true;
    several = generator_node_patches(two, edit);
    EXPECT_EQ(several[0].patch.as_object().find("seed")->as_unsigned(), derived_node_seed(7, 12));
    EXPECT_EQ(several[1].patch.as_object().find("seed")->as_unsigned(), derived_node_seed(7, 40));
    // The params entry is still present, but empty, when no parameter was edited.
    EXPECT_TRUE(several[0].patch.as_object().find("params")->as_object().empty());
}

}  // namespace
}  // namespace zerel::editor
