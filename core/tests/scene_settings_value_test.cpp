// Scene settings as JSON values (their keys, number kinds and readers), and the
// entity-set text of an object: a golden file, and the scene writer's text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/json/json_writer.h"
#include "core/records/record_json.h"
#include "core/records/value/record_value.h"
#include "core/scene/scene_json.h"
#include "core/scene/scene_settings_values.h"

namespace zerel {
namespace {

// A text that does not parse marks the test as failed but returns a null value, because a fatal
// assertion cannot be used in a function that returns something.
JsonValue parse_settings(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(value).value() : JsonValue();
}

// Joins the keys in the order the object yields them, so the comparisons check that order as well
// as the set of keys.
std::string keys_of(const JsonValue& value) {
    std::string keys;
    for (const JsonMember& member : value.as_object()) keys += (keys.empty() ? "" : " ") + member.key;
    return keys;
}

// As JSON values the settings list their keys alphabetically, unlike the scene text, which follows
// the order of the record.
TEST(SceneSettingsValue, KeysAndNumberKinds) {
    // An absent spawn is a null value, the form that its reader turns back into no spawn.
    EXPECT_EQ(write_player_spawn_value(std::nullopt).kind(), JsonValue::Kind::kNull);
    EXPECT_EQ(keys_of(write_player_spawn_value(PlayerSpawn{})), "pitch position yaw");

    const JsonValue atmosphere = write_atmosphere_value(Atmosphere{});
    EXPECT_EQ(keys_of(atmosphere), "fog sky sun_color");
    // A float is widened to a double before it is printed, so 0.91f shows as 0.9100000262260437.
    // The extra digits are the exact float and narrow back to it. The whole number 1.0 keeps its
    // point and so stays a floating value.
    EXPECT_EQ(json_to_compact_text(*atmosphere.as_object().find("sun_color")),
              "[1.0,0.9100000262260437,0.8199999928474426]");
    const JsonValue& sky = *atmosphere.as_object().find("sky");
    EXPECT_EQ(keys_of(sky),
              "backdrop backdrop_intensity backdrop_rotation ground hdri hdri_rotation horizon intensity "
              "sun_disc_intensity sun_disc_sharpness zenith");
    // An unset HDRI keeps its key with a null value, so a reader of the settings can see that the
    // field exists.
    EXPECT_EQ(sky.as_object().find("hdri")->kind(), JsonValue::Kind::kNull);
    EXPECT_EQ(keys_of(*atmosphere.as_object().find("fog")),
              "color density height height_falloff max_opacity sky start sun_scatter sun_scatter_exponent");

    const JsonValue post = write_post_process_value(PostProcess{});
    EXPECT_EQ(keys_of(post), "auto_exposure bloom grading tonemapper vignette");
    EXPECT_EQ(json_to_compact_text(*post.as_object().find("tonemapper")), R"("aces")");
    EXPECT_EQ(keys_of(*post.as_object().find("auto_exposure")),
              "compensation enabled max_ev min_ev speed_down speed_up");
    EXPECT_EQ(keys_of(*post.as_object().find("grading")),
              "contrast gain gamma lift saturation temperature tint");

    EXPECT_EQ(keys_of(write_ground_plane_value(GroundPlane{})), "enabled height");
    EXPECT_EQ(json_to_compact_text(write_viewmodel_settings_value(ViewmodelSettings{})),
              R"({"far":10.0,"fov_degrees":0.0,"near":0.004999999888241291})");
    // Counts are written as integers and the distance as 1000.0. The split matters on the way
    // back, as the u32 reader refuses a floating point number.
    EXPECT_EQ(json_to_compact_text(write_light_sampling_value(LightSampling{})),
              R"({"candidates":2,"emissive_sampling":true,"max_bounces":4,"sampled_bounces":1,)"
              R"("selection":"power","trace_distance":1000.0})");
}

// JSON has no NaN. It is written as null, and the reader refuses null for an f32, so the bad
// setting ends in an error instead of turning into a default unnoticed.
TEST(SceneSettingsValue, NonFiniteSettingsCannotPassThrough) {
    Atmosphere atmosphere;
    atmosphere.sky.intensity = std::numeric_limits<float>::quiet_NaN();
    JsonValue value = write_atmosphere_value(atmosphere);
    EXPECT_EQ(value.as_object().find("sky")->as_object().find("intensity")->kind(), JsonValue::Kind::kNull);
    Result<Atmosphere> back = read_atmosphere_value(std::move(value));
    ASSERT_FALSE(back);
    // No line and column here: the reader works on a finished value, which has no text position.
    EXPECT_EQ(back.error().message(), "invalid type: null, expected f32");
}

// The settings are moved away from their defaults before the round trip. A field that the writer
// dropped would come back as its default and break the equality.
TEST(SceneSettingsValue, ConvertedSettingsReadBack) {
    Atmosphere atmosphere;
    atmosphere.sky.hdri = "sky/day.hdr";
    atmosphere.fog.density = 0.02f;
    PostProcess post;
    post.tonemapper = Tonemapper::Reinhard;
    post.auto_exposure.enabled = true;
    post.grading.lift = {0.1f, -0.2f, 0.3f};
    LightSampling lighting;
    lighting.selection = LightSelection::Tree;
    lighting.max_bounces = 8;
    const PlayerSpawn spawn{{1.0f, 2.0f, 3.0f}, 0.7f, -0.3f};
    // Printed and parsed again, as scene.update's patched value is.
    auto again = [](const JsonValue& value) { return parse_settings(json_to_pretty_text(value)); };
    EXPECT_EQ(*read_atmosphere_value(again(write_atmosphere_value(atmosphere))), atmosphere);
    EXPECT_EQ(*read_post_process_value(again(write_post_process_value(post))), post);
    EXPECT_EQ(*read_light_sampling_value(again(write_light_sampling_value(lighting))), lighting);
    EXPECT_EQ(*read_ground_plane_value(again(write_ground_plane_value(GroundPlane{false, -2.5f}))),
              (GroundPlane{false, -2.5f}));
    EXPECT_EQ(*read_viewmodel_settings_value(again(write_viewmodel_settings_value({70.0f, 0.01f, 50.0f}))),
              (ViewmodelSettings{70.0f, 0.01f, 50.0f}));
    EXPECT_EQ(*read_player_spawn_value(again(write_player_spawn_value(spawn))), spawn);
    // Null is a successful read that yields no spawn, not an error.
    EXPECT_EQ(*read_player_spawn_value(JsonValue()), std::nullopt);
}

// Reduces a reader of any settings type to one string, "ok" or the error message, so that readers
// with different result types fit in one table. The text is parsed first, so the message comes
// from the reader and not from the parser.
template <typename T>
std::string settings_outcome(Result<T> (*read)(JsonValue), std::string_view text) {
    Result<T> result = read(parse_settings(text));
    return result ? "ok" : result.error().message();
}

TEST(SceneSettingsValue, ReaderRules) {
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing. Each one fixes
        // the reader and with it the type T.
        std::string (*read)(std::string_view);
        std::string input;
        // Readers check types, not ranges: 99 candidates pass. A fourth element for the three
        // fields of Atmosphere gives a length error here, where the scene text reports trailing
        // characters. Keys that are present are read before absent ones are looked for, so
        // `{"yaw": "x"}` reports the string and not the missing position. A variant in object form
        // must carry null, which is why `{"tree": 1}` fails.
        std::string expected;
    } cases[] = {
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); }, "[]", "ok"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); }, R"({"sky": null})",
         "invalid type: null, expected struct Sky"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); }, R"({"fog": 1})",
         "invalid type: integer `1`, expected struct Fog"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); },
         R"({"sky": {"hdri": 5}})", "invalid type: integer `5`, expected a string"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); },
         R"([[1, 1, 1], {}, {}, 4])", "invalid length 4, expected fewer elements in array"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); },
         R"({"sun_color": [1, 1]})", "invalid length 2, expected an array of length 3"},
        // Of two bad keys the one that sorts first is reported.
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); },
         R"({"sky": {"zenith": 1, "horizon": "x"}})",
         "invalid type: string \"x\", expected an array of length 3"},
        {[](std::string_view t) { return settings_outcome(read_atmosphere_value, t); }, "null",
         "invalid type: null, expected struct Atmosphere"},
        {[](std::string_view t) { return settings_outcome(read_ground_plane_value, t); }, R"({"enabled": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {[](std::string_view t) { return settings_outcome(read_post_process_value, t); },
         R"({"tonemapper": "Agx"})",
         "unknown variant `Agx`, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none`"},
        {[](std::string_view t) { return settings_outcome(read_post_process_value, t); },
         R"({"vignette": [0.5, 0.4]})", "ok"},
        {[](std::string_view t) { return settings_outcome(read_light_sampling_value, t); },
         R"({"candidates": 2.5})", "invalid type: floating point `2.5`, expected u32"},
        {[](std::string_view t) { return settings_outcome(read_light_sampling_value, t); },
         R"({"candidates": 99})", "ok"},
        {[](std::string_view t) { return settings_outcome(read_light_sampling_value, t); },
         R"({"selection": {"tree": 1}})", "invalid type: integer `1`, expected unit"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); },
         R"({"position": [0, 0, 0], "yaw": 0})", "missing field `pitch`"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); }, "{}",
         "missing field `position`"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); }, R"([[0, 0, 0], 0])",
         "invalid length 2, expected struct PlayerSpawn with 3 elements"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); },
         R"({"position": [0, 0]})", "invalid length 2, expected a sequence of 3 f32 values"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); }, R"({"yaw": "x"})",
         "invalid type: string \"x\", expected f32"},
        {[](std::string_view t) { return settings_outcome(read_player_spawn_value, t); }, "5",
         "invalid type: integer `5`, expected struct PlayerSpawn"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;

    // A partial record changes only what it names: the other sky fields, the fog and the sun
    // colour must equal a default Atmosphere.
    Result<Atmosphere> sky_only = read_atmosphere_value(parse_settings(R"({"sky": {"intensity": 2}})"));
    ASSERT_TRUE(sky_only);
    Atmosphere expected;
    expected.sky.intensity = 2.0f;
    EXPECT_EQ(*sky_only, expected);
    Result<LightSampling> tree = read_light_sampling_value(parse_settings(R"({"selection": "tree"})"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->selection, LightSelection::Tree);
    // Choosing the tree selection leaves the trace distance at its default.
    EXPECT_EQ(tree->trace_distance, 1000.0f);
}

// An object exercising the entity-set writer's leave-out rules, escapes and
// float forms.
Object entity_object() {
    Object o;
    o.id = 12;
    // Puts a quote, a backslash, a tab, a bare control character and a two-byte UTF-8 letter in
    // one name. The first four need an escape in JSON, the letter does not.
    o.name = "Crate \"A\"\\\t\x01\xC3\xA9";
    o.parent = 3;
    o.primitive = PrimitiveKind::Mesh;
    // One ordinary fraction, one very small and one very large number, so that the printing of
    // floats is tested at both ends of the scale.
    o.transform.position = {0.1f, 1e-7f, 1e13f};
    // Negative zero compares equal to zero but has its own sign bit, so it shows whether the
    // writer keeps the sign.
    o.transform.rotation = {-0.0f, 90.0f, 0.000001f};
    o.material.color = {1.0f, 0.5f, 0.25f};
    o.material.roughness = 0.8f;
    o.material.base_color_texture = "textures/crate.png";
    o.material.uv_mode = UvMode::World;
    o.material.shadow_proxy = true;
    // Only some of the water values are set, which leaves the writer to decide about the others at
    // each level of nesting.
    o.material.water_optics.depth = 2.0f;
    o.material.water_optics.trace_range = 12.5f;
    o.material.water_optics.shore_foam.intensity = 0.5f;
    o.material.thin_glass = ThinGlass{0.9f, {1.0f, 1.0f, 1.0f}, 1.5f};
    o.material.layers = MaterialLayers{LayerWeights::Splat, "splat.png", 1.0f, {0.0f, 0.0f}, 0.0f, {}};
    o.animation = AnimationState{2, 0.5f, 1.0f, true, false};
    o.script = "Crate";
    o.mesh = MeshRef{"models/crate.zerelasset", 0, 12, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    // Infinity has no JSON number and needs a form of its own, while 3.4028235e38 is the largest
    // finite float and must still be printed as a number.
    o.velocity = {0.0f, std::numeric_limits<float>::infinity(), 3.4028235e38f};
    o.decal = Decal{};
    o.decal->priority = -3;
    Instance instance;
    instance.position = {1.0f, 2.0f, 3.0f};
    // Equal to the default of 0.0f in a comparison though its bits differ, so a test for equality
    // and a test of the bits would treat this field differently.
    instance.roughness_offset = -0.0f;
    o.instances.push_back(instance);
    o.collision_only = true;
    // The largest 64-bit value is 18446744073709551615. A double cannot hold it and would round it
    // up by one, so it must be printed as an integer.
    Generator generator{"scatter", 2,    std::numeric_limits<uint64_t>::max(), {}, {{"surface", 4}}, {},
                        5,         false};
    // The parameters are free JSON, so whole numbers, fractions, lists and nulls have to keep
    // their kinds inside the object text.
    generator.params = parse_settings(R"({"count": 3, "density": 0.1, "tags": ["a", null]})").as_object();
    // The two kinds of override differ in content: a patch carries a value and a deletion has none
    // to carry.
    generator.overrides["k1"] = Override{Override::Kind::Patch, parse_settings(R"({"name": "x"})")};
    generator.overrides["k2"] = Override{Override::Kind::Deleted, JsonValue()};
    o.generator = generator;
    // Id 10 is given before 9. In numeric order 9 would come first, but sorted as text "10"
    // precedes "9", so the output shows which order is used.
    o.baked = Baked{Generator{"grid", 1, 0, {}, {}, {}, 0, false}, {{10, "b"}, {9, "a"}}};
    return o;
}

TEST(EntityObjectText, GoldenAndSceneWriterAgree) {
    // Binary mode keeps the newlines of the golden file as they are, since the comparison is byte
    // for byte.
    std::ifstream file(std::string(ZEREL_TEST_DATA) + "/entity_object_depth2.json", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream golden;
    golden << file.rdbuf();
    std::string out;
    // Depth 2 is where an object sits in a scene: inside the document, then inside its list.
    // Nested lines are indented from that depth, but the first brace gets no indentation, which
    // the caller has to write.
    write_object_json(out, entity_object(), 2);
    EXPECT_EQ(out, golden.str());

    Scene scene;
    scene.version = 3;
    // With a single object the bracket of the list follows directly, so the search covers
    // everything between the brackets.
    scene.objects.push_back(entity_object());
    const std::string scene_text = write_scene_json(scene);
    // The scene writer must give the same bytes for the object as the direct call, once the
    // newline and four spaces are put before it. If the two ever drifted apart, the golden file
    // alone would not reveal it.
    EXPECT_NE(scene_text.find("\"objects\": [\n    " + out + "\n  ]"), std::string::npos) << scene_text;
}

}  // namespace
}  // namespace zerel
