// The scene document: reading its object and array forms, the scene's own
// values, the environment records, and writing it back.
#include <gtest/gtest.h>

#include "core/scene/scene_json.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

using testing::message_of;

// The required keys of a scene object form, around `extra` members.
std::string scene_text(std::string_view extra = "") {
    // The text stays open, without its closing brace, so that extra members can be spliced in
    // before the return adds it. These 104 characters and the ", " put the first character of
    // `extra` in column 107, and the columns expected in the tests are counted from there: a
    // second key `"name"` ends in column 112. Any change to the length of this literal moves those
    // columns.
    std::string text =
        R"({"version": 1, "name": "S", "objects": [], "sun_direction": [0, 1, 0], "sun_intensity": 3, "exposure": 1)";
    // The separating comma is tied to the extra members, since a comma before the closing brace
    // would not be JSON.
    if (!extra.empty()) text += ", " + std::string(extra);
    return text + "}";
}

// Pins the exact message and position for each way a scene can be malformed. An effect entry
// refuses an unknown key, while the scene object itself skips one, and null is refused for the
// settings records although leaving their keys out is allowed.
TEST(SceneRead, ErrorsOfTheSceneValue) {
    struct Case {
        std::string text;
        std::string message;
    };
    // An array that is too short reports the index of the first required element it lacks: `[]`
    // gives 2, because elements 0 and 1, viewmodel and effects, have defaults and version does
    // not. One element too many is a syntax error at that element. A missing key is reported at
    // the closing brace, a duplicate at the end of its second key. The spelling decides a number's
    // kind, so `2.0` is refused for a u32 although its value is whole.
    const Case cases[] = {
        {"5", "invalid type: integer `5`, expected struct Scene at line 1 column 1"},
        {scene_text(R"("name": "T")"), "duplicate field `name` at line 1 column 112"},
        {R"({"version": 1, "name": "S", "objects": [], "sun_direction": [0, 1, 0], "sun_intensity": 3})",
         "missing field `exposure` at line 1 column 90"},
        {R"({"objects": []})", "missing field `version` at line 1 column 15"},
        {"[]", "invalid length 2, expected struct Scene with 13 elements at line 1 column 2"},
        {scene_text(R"("atmosphere": null)"),
         "invalid type: null, expected struct Atmosphere at line 1 column 124"},
        {scene_text(R"("post": null)"),
         "invalid type: null, expected struct PostProcess at line 1 column 118"},
        {scene_text(R"("lighting": null)"),
         "invalid type: null, expected struct LightSampling at line 1 column 122"},
        {scene_text(R"("ground": null)"),
         "invalid type: null, expected struct GroundPlane at line 1 column 120"},
        {scene_text(R"("viewmodel": null)"),
         "invalid type: null, expected struct ViewmodelSettings at line 1 column 123"},
        {scene_text(R"("effects": [{"id": 1, "path": "a.zerelfx", "name": "x"}])"),
         "unknown field `name`, expected `id` or `path` at line 1 column 155"},
        {scene_text(R"("effects": [{"path": "a.zerelfx"}])"), "missing field `id` at line 1 column 139"},
        {scene_text(R"("effects": [[1]])"),
         "invalid length 1, expected struct EffectTemplate with 2 elements at line 1 column 121"},
        {scene_text(R"("player_spawn": {"position": [0, 1.75, 8], "yaw": 0})"),
         "missing field `pitch` at line 1 column 158"},
        {scene_text(R"("player_spawn": {})"), "missing field `position` at line 1 column 124"},
        {scene_text(R"("player_spawn": [[0, 1.75, 8], 0])"),
         "invalid length 2, expected struct PlayerSpawn with 3 elements at line 1 column 139"},
        {scene_text(R"("player_spawn": {"position": [0, 1], "yaw": 0, "pitch": 0})"),
         "invalid length 2, expected a sequence of 3 f32 values at line 1 column 141"},
        {scene_text(R"("atmosphere": {"sun_color": [1, 1]})"),
         "invalid length 2, expected an array of length 3 at line 1 column 140"},
        {scene_text(R"("atmosphere": {"fog": {"density": 0.1, "density": 0.2}})"),
         "duplicate field `density` at line 1 column 154"},
        {scene_text(R"("post": {"tonemapper": "Reinhard"})"),
         "unknown variant `Reinhard`, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none` at line 1 "
         "column "
         "139"},
        {scene_text(R"("post": {"tonemapper": 3})"), "expected value at line 1 column 130"},
        {scene_text(R"("post": ["agx", [], [], [], [], 1])"), "trailing characters at line 1 column 139"},
        {scene_text(R"("lighting": {"candidates": 2.0})"),
         "invalid type: floating point `2.0`, expected u32 at line 1 column 136"},
        {scene_text(R"("lighting": {"max_bounces": -1})"),
         "invalid value: integer `-1`, expected u32 at line 1 column 136"},
        {scene_text(R"("lighting": [true, 1, 2, 4, 1000, "tree", 0])"),
         "trailing characters at line 1 column 149"},
        {scene_text(R"("lighting": {"selection": "Tree"})"),
         "unknown variant `Tree`, expected `power` or `tree` at line 1 column 138"},
        {scene_text(R"("lighting": {"selection": "tree", "selection": "tree"})"),
         "duplicate field `selection` at line 1 column 151"},
        {scene_text(R"("ground": {"enabled": 1})"),
         "invalid type: integer `1`, expected a boolean at line 1 column 129"},
    };
    for (const Case& c : cases) {
        // Both entry points get the same input and must agree on the message down to the column,
        // so neither may wrap or reword the error of the other.
        EXPECT_EQ(message_of(read_scene_bytes(c.text)), c.message) << c.text;
        EXPECT_EQ(message_of(read_scene_text(c.text)), c.message) << c.text;
    }
}

TEST(SceneRead, AbsentKeysTakeTheRecordDefaults) {
    // For player_spawn null means that there is no spawn, the same as an absent key. The unknown
    // key `comment` is there to be skipped.
    const Scene scene = read_scene_bytes(scene_text(R"("comment": "ignored", "player_spawn": null)")).value();
    EXPECT_EQ(scene.viewmodel, ViewmodelSettings{});
    EXPECT_EQ(scene.viewmodel.near, 0.005f);
    EXPECT_TRUE(scene.effects.empty());
    EXPECT_FALSE(scene.player_spawn.has_value());
    EXPECT_EQ(scene.atmosphere, Atmosphere{});
    EXPECT_EQ(scene.post, PostProcess{});
    EXPECT_EQ(scene.ground, GroundPlane{});
    EXPECT_EQ(scene.lighting, LightSampling{});
    // A skipped key is not kept in the scene, so reading a document and writing it back drops it.
    EXPECT_EQ(write_scene_json(scene).find("comment"), std::string::npos);
}

// Elements are matched by position: viewmodel, effects, version, name, objects, sun direction, sun
// intensity, exposure. Exposure is the last one without a default, so eight elements are the
// shortest complete array and the five after it may be left off.
TEST(SceneRead, ArrayFormOfEightElementsIsComplete) {
    const Scene scene = read_scene_bytes(R"([{}, [], 2, "A", [], [0, 1, 0], 3, 1])").value();
    EXPECT_EQ(scene.version, 2u);
    EXPECT_EQ(scene.name, "A");
    EXPECT_FALSE(scene.player_spawn.has_value());
    EXPECT_EQ(scene.lighting, LightSampling{});
    // Here thirteen elements fill the record and the fourteenth, the final 0, is the one refused.
    EXPECT_EQ(
        message_of(read_scene_bytes(R"([{}, [], 2, "A", [], [0, 1, 0], 3, 1, null, {}, {}, {}, {}, 0])")),
        "trailing characters at line 1 column 61");
}

TEST(SceneRead, ShortRecordArraysAndNestedKeys) {
    // Nested records take the array form too, and a short array fills fields from the front and
    // leaves the rest at their defaults. A variant may be a plain string or an object with one key
    // and a null value, as `tonemapper` is here. The unknown key `extra` is skipped inside `post`
    // as well. The spawn has no defaults and so needs its three elements.
    const Scene scene = read_scene_bytes(scene_text(
                                             R"("atmosphere": [[1, 1, 1], [], {"density": 0.02}],
        "post": {"bloom": [0.2], "vignette": [0.5, 0.6], "tonemapper": {"reinhard": null}, "extra": 1,
                 "auto_exposure": {"enabled": true}},
        "lighting": [false, 0], "ground": [false], "viewmodel": {},
        "player_spawn": [[0, 1.75, 8], 0, 0.02])"))
                            .value();
    EXPECT_EQ(scene.atmosphere.sun_color, (Float3{1, 1, 1}));
    EXPECT_EQ(scene.atmosphere.fog.density, 0.02f);
    EXPECT_EQ(scene.atmosphere.sky, Sky{});
    EXPECT_EQ(scene.post.tonemapper, Tonemapper::Reinhard);
    EXPECT_EQ(scene.post.bloom.intensity, 0.2f);
    // `bloom` gave one element, so the threshold after it keeps its default of 1.0.
    EXPECT_EQ(scene.post.bloom.threshold, 1.0f);
    EXPECT_EQ(scene.post.vignette.radius, 0.6f);
    // The two vignette elements reach intensity and radius; smoothness is third and stays at 0.45.
    EXPECT_EQ(scene.post.vignette.smoothness, 0.45f);
    EXPECT_TRUE(scene.post.auto_exposure.enabled);
    EXPECT_EQ(scene.post.auto_exposure.min_ev, -4.0f);
    EXPECT_FALSE(scene.lighting.emissive_sampling);
    EXPECT_EQ(scene.lighting.sampled_bounces, 0u);
    // `[false, 0]` ends before candidates, which keeps its default of 2, while the explicit 0 for
    // sampled bounces is kept as a real value.
    EXPECT_EQ(scene.lighting.candidates, 2u);
    EXPECT_FALSE(scene.ground.enabled);
    EXPECT_EQ(scene.ground.height, 0.0f);
    ASSERT_TRUE(scene.player_spawn.has_value());
    EXPECT_EQ(scene.player_spawn->pitch, 0.02f);
}

// The same key names a record directly under `atmosphere` and a float inside `fog`, so its meaning
// has to come from the enclosing record.
TEST(SceneRead, SkyRecordAndFogFloatShareTheKeySky) {
    const Scene scene =
        read_scene_bytes(
            scene_text(R"("atmosphere": {"sky": {"intensity": 2, "hdri": ""}, "fog": {"sky": 0.5}})"))
            .value();
    EXPECT_EQ(scene.atmosphere.sky.intensity, 2.0f);
    EXPECT_EQ(scene.atmosphere.sky.hdri, std::optional<std::string>(""));
    EXPECT_EQ(scene.atmosphere.fog.sky, 0.5f);
    // Reading checks form and types only. The rule for the HDRI path belongs to validate(), so a
    // scene can read without error and still be refused there.
    EXPECT_EQ(message_of(scene.validate()), "Sky HDRI path must be relative to the project");
}

TEST(SceneRead, ObjectListErrorsEndTheReading) {
    // The 13 is the length of `"objects": []`, which is swapped for a list with one complete
    // object and then a bare number. The good first object shows that the error comes from the
    // second entry and that no partial scene is returned.
    const std::string bad = scene_text().replace(
        scene_text().find("\"objects\": []"), 13,
        R"("objects": [{"id": 1, "name": "a", "primitive": "Cube", "transform": [[0,0,0],[0,0,0],[1,1,1]], "material": {"color": [1,1,1], "metallic": 0, "roughness": 0.5, "emission": 0}, "visible": true}, 7])");
    EXPECT_EQ(message_of(read_scene_bytes(bad)),
              "invalid type: integer `7`, expected struct Object at line 1 column 223");
}

// Checks fragments of the written text first, then equality after reading it back. The fragments
// catch a change of layout, which the round trip alone would accept.
TEST(SceneWrite, LayoutAndRoundTrip) {
    Scene scene = material_playground_scene();
    const std::string text = write_scene_json(scene);
    // Keys come in record order, not sorted, and a float is printed in its short form: 0.005, not
    // the longer digits of its double value.
    EXPECT_TRUE(text.starts_with("{\n  \"viewmodel\": {\n    \"fov_degrees\": 0.0,\n    \"near\": 0.005,\n"));
    // An empty effects list is left out entirely, whereas an absent spawn is written as null. Both
    // read back to the same state.
    EXPECT_EQ(text.find("\"effects\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"player_spawn\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("\"radius\": 0.7\n"), std::string::npos);
    EXPECT_NE(text.find("\"trace_distance\": 1000.0,"), std::string::npos);
    EXPECT_NE(text.find("\"hdri\": null,"), std::string::npos);
    // The scene text ends at its brace with no newline after it.
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(read_scene_bytes(text).value(), scene);

    // The second pass fills the parts that were empty before and moves the trace distance off its
    // default, so that a writer which dropped them would fail the comparison.
    scene.effects.push_back({3, "Effects/a.zerelfx"});
    scene.player_spawn = PlayerSpawn{{0, 1.75f, 8}, 0, 0.02f};
    scene.lighting.trace_distance = 500.0f;
    const std::string with_effects = write_scene_json(scene);
    EXPECT_NE(
        with_effects.find("\"effects\": [\n    {\n      \"id\": 3,\n      \"path\": \"Effects/a.zerelfx\"\n"),
        std::string::npos);
    EXPECT_NE(with_effects.find("\"trace_distance\": 500.0,"), std::string::npos);
    EXPECT_EQ(read_scene_text(with_effects).value(), scene);
}

TEST(SceneRead, TextAndBytesAgreeAndBytesCheckUtf8) {
    const std::string text = write_scene_json(first_person_scene());
    EXPECT_EQ(read_scene_text(text).value(), read_scene_bytes(text).value());
    // The byte 0xFF cannot occur in UTF-8. It replaces the S inside the quotes, which is column
    // 25, and the error points at that byte.
    EXPECT_EQ(message_of(read_scene_bytes(scene_text().replace(scene_text().find("\"S\""), 3, "\"\xff\""))),
              "invalid unicode code point at line 1 column 25");
}

}  // namespace
}  // namespace zerel
