// The generator side's record readers: number arrays, objects and instances,
// materials with layers and thin glass, components, generator nodes and
// enumerations, with the messages of their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "procgen/records/gen_readers.h"
#include "procgen/tests/gen_test_support.h"

namespace zerel {
namespace {

using gen_test::Case;
using gen_test::outcome;
using gen_test::run;
using gen_test::value_of;

// Feeds small JSON texts to the record readers and checks either the value they give or the exact
// message they fail with. A table row pairs outcome with one reader, an input and the expected
// text, and run goes through the rows; value_of serves where the fields themselves matter. The
// string builders produce a record holding its required members, so that a test can append just
// the member it is about. Many records can be written as an object or as an array by position, and
// both forms are tested. Messages are compared whole, so a changed wording, field order or default
// in a reader shows up as a failure.
const std::string kReaderTransform = R"({"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]})";
// Holds the four members a material cannot do without: MaterialDefaults shows that everything else
// falls back to a default. The text must end in its closing brace, because material_with cuts off
// exactly one character to append more members.
const std::string kRedMaterial = R"({"color": [1, 0, 0], "metallic": 0, "roughness": 0.5, "emission": 0})";

// Builds an object with its required members and puts `extra` just before the closing brace.
// `extra` must therefore be empty or start with a comma. It may name a member already written,
// such as "visible"; the rows doing so expect the later value to be the one that is read.
std::string object_with(std::string_view extra) {
    return R"({"id": 7, "name": "Box", "primitive": "Cube", "transform": )" + kReaderTransform +
           R"(, "material": )" + kRedMaterial + R"(, "visible": true)" + std::string(extra) + "}";
}

// The object's array form cut after `elements` positions; position 12 (the
// script) is null.
std::string object_array(int elements) {
    // Positions 0 to 6 are written whatever `elements` says, so 7 is the smallest length this can
    // produce.
    std::string out = R"([7, "Box", null, "Cube", )" + kReaderTransform + ", " + kRedMaterial + ", true";
    // Entry k fills position k + 7. The 21 entries reach position 27, which makes 28 the largest
    // `elements` allowed. The record has 27 positions, so the last entry exists only to make an
    // array that is one too long.
    const char* rest[] = {"{}",    "false",     "false", "null", "true", "null", "null",
                          "false", "[0, 0, 0]", "null",  "null", "null", "255",  "[]",
                          "true",  "false",     "null",  "null", "null", "null", "null"};
    // With 13 elements the loop adds rest[0] to rest[5], the last being the null at position 12;
    // with 7 it adds nothing.
    for (int i = 7; i < elements; ++i) out += std::string(", ") + rest[i - 7];
    return out + "]";
}

// Compares one good value exactly, then takes the edges from a table: too few elements, too many,
// a wrong element type and a value that is no array. Integers are accepted as floats, as "[-1,
// 2.5]" shows, but a numeric string or a null is not.
TEST(GenReaders, NumberArrays) {
    EXPECT_EQ(value_of<gen_read_float3_value>("[0, 1, 0]"), (Float3{0.0f, 1.0f, 0.0f}));
    // Rows hold a plain function pointer, so readers with different result types can share one
    // table. A short array reports its own length and the length wanted, while a long one reports
    // its length and only asks for fewer elements, so [1, 1, 1, 1] gives 4 without mentioning 3.
    const Case cases[] = {
        {outcome<gen_read_float3_value>, "[1, 1]", "invalid length 2, expected an array of length 3"},
        {outcome<gen_read_float3_value>, "[1, 1, 1, 1]",
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_float3_value>, R"([1, 1, "1"])", R"(invalid type: string "1", expected f32)"},
        {outcome<gen_read_float2_value>, "5", "invalid type: integer `5`, expected an array of length 2"},
        {outcome<gen_read_float2_value>, "[-1, 2.5]", "ok"},
        {outcome<gen_read_float4_value>, "[1, 2, 3]", "invalid length 3, expected an array of length 4"},
        {outcome<gen_read_float4_value>, "[1, 2, 3, null]", "invalid type: null, expected f32"},
    };
    // Mismatches are reported with EXPECT, so one wrong row does not hide those after it, and the
    // failing row's input is printed with it.
    run(cases);
}

// Reads an object with nothing but its required members and pins down what the reader fills in for
// the others. The defaults are spelled out as literals here, so changing one in the type or the
// reader makes this test fail.
TEST(GenReaders, ObjectDefaults) {
    const Object object = value_of<gen_read_object_value>(object_with(""));
    EXPECT_EQ(object.id, 7u);
    EXPECT_EQ(object.name, "Box");
    EXPECT_FALSE(object.parent);
    EXPECT_EQ(object.ray_visibility, (RayVisibility{true, true, true}));
    // These two flags default to true, unlike the four below. A flag wrongly left at false would
    // go unnoticed if only the false ones were checked.
    EXPECT_TRUE(object.collidable);
    EXPECT_TRUE(object.draw_base);
    EXPECT_FALSE(object.viewmodel || object.locked || object.dynamic || object.collision_only);
    EXPECT_EQ(object.velocity, (Vec3{0.0f, 0.0f, 0.0f}));
    // 255 is the largest value a u8 can hold. ObjectRules covers both ends of that range: 0 is
    // accepted and 256 is refused.
    EXPECT_EQ(object.decal_layers, 255);
    EXPECT_TRUE(object.instances.empty());
    // Leaving out an optional component gives an empty one, not a component filled with defaults.
    // ObjectRules shows that an explicit null is accepted for them as well.
    EXPECT_FALSE(object.animation || object.script || object.mesh || object.audio || object.light ||
                 object.decal || object.effect || object.generator || object.generated || object.baked);
    // A script of null at position 12 ends the array form's required part.
    EXPECT_EQ(value_of<gen_read_object_value>(object_array(13)), object);
}

// Covers required members, number ranges, nulls, lengths of the array form and nested failures.
// Member names are case sensitive: "Visible" does not count as "visible" and is otherwise ignored.
// When several required members are absent, one is named: the first row lacks both id and visible,
// and the message is about id.
TEST(GenReaders, ObjectRules) {
    // Starts with a comma and has no closing brace, so a row can place it after its own members
    // and close the object itself.
    const std::string whole = R"(, "transform": )" + kReaderTransform + R"(, "material": )" + kRedMaterial;
    // In the array form the length reported for a short input is the first position that is absent
    // and has no default, not the number of elements given. [7, "Box"] has two elements but
    // reports 3, because position 2 may be left out and position 3 may not; object_array(7)
    // reports 12, since positions 7 to 11 have defaults. An array that is too long reports its
    // real count, 28. Null is fine for optional components, but a member with a plain default,
    // such as velocity, must be left out instead.
    const Case cases[] = {
        {outcome<gen_read_object_value>, R"({"name": "Box", "primitive": "Cube")" + whole + "}",
         "missing field `id`"},
        {outcome<gen_read_object_value>, R"({"id": 7, "name": "Box", "primitive": "Cube")" + whole + "}",
         "missing field `visible`"},
        // A wrongly typed key is met before any missing key is looked for.
        {outcome<gen_read_object_value>, R"({"visible": "yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {outcome<gen_read_object_value>,
         R"({"id": 7, "name": "Box", "primitive": "Cube", "Visible": true)" + whole + "}",
         "missing field `visible`"},
        {outcome<gen_read_object_value>,
         R"({"id": 4294967295, "name": "Box", "primitive": "Cube", "visible": true)" + whole + "}", "ok"},
        {outcome<gen_read_object_value>, R"({"id": 4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {outcome<gen_read_object_value>, R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
        {outcome<gen_read_object_value>, R"({"id": 7.0})",
         "invalid type: floating point `7.0`, expected u32"},
        {outcome<gen_read_object_value>, object_with(R"(, "decal_layers": 0)"), "ok"},
        {outcome<gen_read_object_value>, object_with(R"(, "decal_layers": 256)"),
         "invalid value: integer `256`, expected u8"},
        {outcome<gen_read_object_value>,
         object_with(R"(, "parent": null, "script": null, "mesh": null, "audio": null, "light": null,
                        "decal": null, "animation": null, "effect": null, "generator": null,
                        "generated": null, "baked": null)"),
         "ok"},
        {outcome<gen_read_object_value>, object_with(R"(, "visible": null)"),
         "invalid type: null, expected a boolean"},
        {outcome<gen_read_object_value>, object_with(R"(, "ray_visibility": null)"),
         "invalid type: null, expected struct RayVisibility"},
        {outcome<gen_read_object_value>, object_with(R"(, "velocity": null)"),
         "invalid type: null, expected a sequence of 3 f32 values"},
        {outcome<gen_read_object_value>, object_with(R"(, "decal_layers": null)"),
         "invalid type: null, expected u8"},
        {outcome<gen_read_object_value>, object_with(R"(, "instances": null)"),
         "invalid type: null, expected a sequence"},
        {outcome<gen_read_object_value>, object_with(R"(, "velocity": [1, 2])"),
         "invalid length 2, expected a sequence of 3 f32 values"},
        {outcome<gen_read_object_value>, object_with(R"(, "velocity": [1, 2, 3, 4])"),
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_object_value>, object_with(R"(, "velocity": [1, 2, "3"])"),
         R"(invalid type: string "3", expected f32)"},
        {outcome<gen_read_object_value>, "[]", "invalid length 0, expected struct Object with 27 elements"},
        {outcome<gen_read_object_value>, R"([7, "Box"])",
         "invalid length 3, expected struct Object with 27 elements"},
        {outcome<gen_read_object_value>, object_array(7),
         "invalid length 12, expected struct Object with 27 elements"},
        {outcome<gen_read_object_value>, object_array(27), "ok"},
        {outcome<gen_read_object_value>, object_array(28),
         "invalid length 28, expected fewer elements in array"},
        {outcome<gen_read_object_value>, R"("Box")", R"(invalid type: string "Box", expected struct Object)"},
        {outcome<gen_read_object_value>, "5", "invalid type: integer `5`, expected struct Object"},
        {outcome<gen_read_object_value>, "null", "invalid type: null, expected struct Object"},
        // Nested errors come through unchanged, with nothing naming the key.
        {outcome<gen_read_object_value>, object_with(R"(, "instances": [{"tint": [1, 1]}])"),
         "invalid length 2, expected an array of length 3"},
    };
    run(cases);
}

// Position is the one member an instance must have. The test reads it in both forms and expects
// the same result, then checks the list reader, which passes on the failure of an element
// unchanged.
TEST(GenReaders, Instances) {
    const Instance at_origin = value_of<gen_read_instance_value>(R"({"position": [1, 2, 3]})");
    // Compares the whole record, so the defaults are fixed too: zeros for the second member, ones
    // for the third and fourth, and 0 for the last.
    EXPECT_EQ(at_origin, (Instance{{1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, 0.0f}));
    // The outer array is the record and the inner one its first position, so this is an instance
    // with four positions left to their defaults.
    EXPECT_EQ(value_of<gen_read_instance_value>("[[1, 2, 3]]"), at_origin);
    // The two triples of a record can fail with different words: a short tint is "an array of
    // length 3", a short position "a sequence of 3 f32 values". They go through different readers,
    // so the wordings must not be merged. The unknown member "colour" is skipped, and one list may
    // mix the object form with the array form.
    const Case cases[] = {
        {outcome<gen_read_instance_value>, "{}", "missing field `position`"},
        {outcome<gen_read_instance_value>, "[]",
         "invalid length 0, expected struct Instance with 5 elements"},
        {outcome<gen_read_instance_value>, "[[0, 0, 0], [0, 0, 0], [1, 1, 1], [1, 1, 1], 0, 0]",
         "invalid length 6, expected fewer elements in array"},
        {outcome<gen_read_instance_value>, R"({"position": [0, 0, 0], "tint": [1, 1]})",
         "invalid length 2, expected an array of length 3"},
        {outcome<gen_read_instance_value>, R"({"position": [0, 0]})",
         "invalid length 2, expected a sequence of 3 f32 values"},
        {outcome<gen_read_instance_value>, R"({"position": [0, 0, 0], "colour": 1})", "ok"},
        {outcome<gen_read_instance_value>, "true", "invalid type: boolean `true`, expected struct Instance"},
        {outcome<gen_read_instance_list_value>, R"([{"position": [0, 0, 0]}, [[1, 1, 1]]])", "ok"},
        {outcome<gen_read_instance_list_value>, R"([{"position": [0, 0, 0]}, {}])",
         "missing field `position`"},
        {outcome<gen_read_instance_list_value>, "{}", "invalid type: map, expected a sequence"},
    };
    run(cases);
}

// Checks what a material gets when only its four required members are given, and how wide numbers
// are turned into floats.
TEST(GenReaders, MaterialDefaults) {
    const Material material = value_of<gen_read_material_value>(kRedMaterial);
    // Starts from a default material and sets just the four members in the input, so the
    // comparison proves that the reader leaves the rest at the type's own defaults.
    Material expected;
    expected.color = {1.0f, 0.0f, 0.0f};
    expected.metallic = 0.0f;
    expected.roughness = 0.5f;
    expected.emission = 0.0f;
    EXPECT_EQ(material, expected);
    // The comparison above would still pass if a default changed in the type itself, because both
    // sides would change together. These literals catch that.
    EXPECT_EQ(material.texture_scale, 0.5f);
    EXPECT_EQ(material.alpha_cutoff, 0.0f);
    EXPECT_EQ(material.water_optics, WaterOptics{});
    EXPECT_EQ(material.uv_mode, UvMode::Auto);
    EXPECT_EQ(material.back_face_culling, BackFaceCulling::Camera);

    // 1e39 is beyond the largest float, about 3.4e38. The reader does not refuse it but gives
    // infinity, so code that uses a material cannot assume finite numbers. The integer 1 for
    // metallic shows that a float member may be written without a decimal point.
    const Material wide = value_of<gen_read_material_value>(
        R"({"color": [1, 1, 1], "metallic": 1, "roughness": 1e39, "emission": 0})");
    EXPECT_EQ(wide.metallic, 1.0f);
    EXPECT_EQ(wide.roughness, std::numeric_limits<float>::infinity());
}

// Takes the closing brace off kRedMaterial, appends `extra` and closes the object again. As with
// object_with, `extra` has to start with a comma, and a repeated member such as "color" is read
// with its later value.
std::string material_with(std::string_view extra) {
    return kRedMaterial.substr(0, kRedMaterial.size() - 1) + std::string(extra) + "}";
}

// Separates members that accept null, such as the textures, thin glass and layers, from those that
// merely have a default, where null is a type error. It also covers enumeration members and the
// array form's length limits.
TEST(GenReaders, MaterialRules) {
    // Missing members are reported one at a time: with both color and metallic absent the message
    // names color. An empty array reports length 1, not 0, because position 0 has a default and
    // position 1, the color, has none. Four elements report 4, as emission at position 4 is still
    // absent, and five are enough. The long row has 30 elements, one more than the 29 positions. A
    // misspelt "colour" is skipped, so the failure is about the absent color.
    const Case cases[] = {
        {outcome<gen_read_material_value>, material_with(R"(, "unlit": null)"),
         "invalid type: null, expected a boolean"},
        {outcome<gen_read_material_value>, material_with(R"(, "texture_scale": null)"),
         "invalid type: null, expected f32"},
        {outcome<gen_read_material_value>, material_with(R"(, "uv_mode": null)"),
         "invalid type: null, expected string or map"},
        {outcome<gen_read_material_value>, material_with(R"(, "water_optics": null)"),
         "invalid type: null, expected struct WaterOptics"},
        {outcome<gen_read_material_value>,
         material_with(R"(, "base_color_texture": null, "occlusion_texture": "t.png", "thin_glass": null,
                          "layers": null)"),
         "ok"},
        {outcome<gen_read_material_value>,
         R"({"colour": [1, 1, 1], "metallic": 0, "roughness": 0, "emission": 0})", "missing field `color`"},
        {outcome<gen_read_material_value>, R"({"roughness": 0, "emission": 0})", "missing field `color`"},
        {outcome<gen_read_material_value>, material_with(R"(, "uv_mode": "Box")"),
         "unknown variant `Box`, expected one of `auto`, `box`, `world`, `spherical`"},
        {outcome<gen_read_material_value>, material_with(R"(, "back_face_culling": "camera")"),
         "unknown variant `camera`, expected `Camera` or `AllRays`"},
        {outcome<gen_read_material_value>, material_with(R"(, "uv_mode": {"box": null})"), "ok"},
        {outcome<gen_read_material_value>, material_with(R"(, "uv_mode": {"box": 1})"),
         "invalid type: integer `1`, expected unit"},
        {outcome<gen_read_material_value>, material_with(R"(, "uv_mode": {"box": null, "world": null})"),
         "invalid value: map, expected map with a single key"},
        {outcome<gen_read_material_value>, material_with(R"(, "color": [1, 1])"),
         "invalid length 2, expected an array of length 3"},
        {outcome<gen_read_material_value>, material_with(R"(, "color": [1, 1, 1, 1])"),
         "invalid length 4, expected fewer elements in array"},
        // Keys are met in byte order: alpha_cutoff before opacity.
        {outcome<gen_read_material_value>, material_with(R"(, "opacity": "b", "alpha_cutoff": "a")"),
         R"(invalid type: string "a", expected f32)"},
        {outcome<gen_read_material_value>, "[]",
         "invalid length 1, expected struct Material with 29 elements"},
        {outcome<gen_read_material_value>, "[false, [1, 1, 1], 0, 0.5]",
         "invalid length 4, expected struct Material with 29 elements"},
        {outcome<gen_read_material_value>, "[false, [1, 1, 1], 0, 0.5, 0]", "ok"},
        {outcome<gen_read_material_value>,
         "[false, [1, 1, 1], 0, 0.5, 0, null, null, 1, 0.5, \"auto\", [0, 0], false, 0, null, null, null,"
         " [0, 0, 0], 1, 1, 0, false, false, false, \"Camera\", false, false,"
         " {}, null, null, 1]",
         "invalid length 30, expected fewer elements in array"},
        {outcome<gen_read_material_value>, R"("red")",
         R"(invalid type: string "red", expected struct Material)"},
        {outcome<gen_read_material_value>, "null", "invalid type: null, expected struct Material"},
    };
    run(cases);
}

// Null and an empty record mean different things here: null gives no thin glass or layers at all,
// while {} gives one with default members. A failed read cannot pass for the empty result, because
// value_of itself fails the test in that case.
TEST(GenReaders, LayersAndThinGlass) {
    EXPECT_FALSE(value_of<gen_read_thin_glass_value>("null"));
    EXPECT_EQ(value_of<gen_read_thin_glass_value>("{}"), ThinGlass{});
    EXPECT_EQ(value_of<gen_read_thin_glass_value>("[]"), ThinGlass{});
    // One element fills the first position; the other two keep their defaults of white and 1.5.
    EXPECT_EQ(value_of<gen_read_thin_glass_value>("[0.5]"), (ThinGlass{0.5f, {1, 1, 1}, 1.5f}));
    EXPECT_FALSE(value_of<gen_read_material_layers_value>("null"));
    EXPECT_EQ(value_of<gen_read_material_layers_value>("{}"), MaterialLayers{});
    EXPECT_EQ(value_of<gen_read_material_layers_value>(R"({"weights": "splat"})")->weights,
              LayerWeights::Splat);
    // A variant without data may be written as its name or as an object with that name as the
    // single key and null as the value. Both have to give the same result.
    EXPECT_EQ(value_of<gen_read_material_layers_value>(R"({"weights": {"splat": null}})")->weights,
              LayerWeights::Splat);
    const auto layers = value_of<gen_read_material_layer_list_value>(
        R"([{"texture_scale": 2}, {"base_color_texture": null, "colour": 1}])");
    // ASSERT leaves the test on a wrong size, so the indexing below cannot run past the end of the
    // list.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].texture_scale, 2.0f);
    // A null texture and an unknown member leave no trace, so the second layer equals a default
    // one.
    EXPECT_EQ(layers[1], MaterialLayer{});

    // Variant names are matched by exact case, so "Splat" fails where "splat" is read. Two
    // variants are listed with "or", while longer lists elsewhere say "one of". The layers record
    // has six positions, so the seven elements here are one too many, and a bad element in a list
    // fails with its own message without its index.
    const Case cases[] = {
        {outcome<gen_read_thin_glass_value>, "[1, [1, 1, 1], 1.5, 0]",
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_thin_glass_value>, "true",
         "invalid type: boolean `true`, expected struct ThinGlass"},
        {outcome<gen_read_thin_glass_value>, R"({"ior": 1.3, "thickness": 2})", "ok"},
        {outcome<gen_read_material_layers_value>, R"({"weights": "Splat"})",
         "unknown variant `Splat`, expected `vertex_color` or `splat`"},
        {outcome<gen_read_material_layers_value>, R"({"weights": {"splat": 1}})",
         "invalid type: integer `1`, expected unit"},
        {outcome<gen_read_material_layers_value>, R"({"weights": 1})",
         "invalid type: integer `1`, expected string or map"},
        {outcome<gen_read_material_layers_value>, R"({"splat_texture": 3})",
         "invalid type: integer `3`, expected a string"},
        {outcome<gen_read_material_layers_value>, "7",
         "invalid type: integer `7`, expected struct MaterialLayers"},
        {outcome<gen_read_material_layers_value>, R"(["splat", null, 1, [0, 0], 0, [], 1])",
         "invalid length 7, expected fewer elements in array"},
        {outcome<gen_read_material_layer_list_value>, R"("x")",
         R"(invalid type: string "x", expected a sequence)"},
        {outcome<gen_read_material_layer_list_value>, "[5]",
         "invalid type: integer `5`, expected struct MaterialLayer"},
    };
    run(cases);
}

// Audio, decal, mesh and light are optional, so each reader turns null into an empty result. Of
// the four, the mesh reference is the one that cannot be read from {} because it has required
// members; the other three then give a record of defaults.
TEST(GenReaders, Components) {
    EXPECT_FALSE(value_of<gen_read_audio_source_value>("null"));
    EXPECT_EQ(value_of<gen_read_audio_source_value>("{}"), AudioSource{});
    EXPECT_EQ(value_of<gen_read_audio_source_value>("[]"), AudioSource{});
    // Null is a valid way to say that there is no clip. The volume has a default but is not
    // optional, so the table below expects null to fail for it.
    const auto audio = value_of<gen_read_audio_source_value>(R"({"clip": null, "volume": 2})");
    EXPECT_FALSE(audio->clip);
    EXPECT_EQ(audio->volume, 2.0f);
    EXPECT_FALSE(value_of<gen_read_decal_value>("null"));
    EXPECT_EQ(value_of<gen_read_decal_value>("{}"), Decal{});
    // Fills the first three positions and leaves the others to their defaults, which also fixes
    // the order of these positions.
    EXPECT_EQ(value_of<gen_read_decal_value>("[-3, 7, [10, 20]]"), (Decal{-3, 7, {10, 20}}));
    EXPECT_EQ(value_of<gen_read_decal_value>(R"({"depth_fade": 1})")->depth_fade, 1.0f);
    EXPECT_FALSE(value_of<gen_read_mesh_ref_value>("null"));
    EXPECT_FALSE(value_of<gen_read_light_source_value>("null"));
    EXPECT_EQ(value_of<gen_read_light_source_value>("{}"), LightSource{});
    EXPECT_EQ(value_of<gen_read_light_source_value>(R"(["Disc"])")->kind, LightKind::Disc);

    // Members are met in byte order, not in the order written: with a bad volume and a bad
    // looping, looping is reported because l comes before v. The same holds for type errors
    // against missing members: {"part": -1} complains about the number although path is absent.
    // -2147483649 is one below the smallest i32, and 1.5 is refused as a type rather than rounded.
    const Case cases[] = {
        {outcome<gen_read_audio_source_value>, R"({"volume": null})", "invalid type: null, expected f32"},
        {outcome<gen_read_audio_source_value>, "[null, true, true, true, false, 1, 1, 1, 50, 0]",
         "invalid length 10, expected fewer elements in array"},
        {outcome<gen_read_audio_source_value>, R"({"volume": "loud", "looping": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {outcome<gen_read_audio_source_value>, R"("a.wav")",
         R"(invalid type: string "a.wav", expected struct AudioSource)"},
        {outcome<gen_read_decal_value>, R"({"layers": 256})", "invalid value: integer `256`, expected u8"},
        {outcome<gen_read_decal_value>, R"({"priority": 1.5})",
         "invalid type: floating point `1.5`, expected i32"},
        {outcome<gen_read_decal_value>, R"({"priority": -2147483649})",
         "invalid value: integer `-2147483649`, expected i32"},
        {outcome<gen_read_decal_value>, R"({"uv_rect": [0, 0, 1]})",
         "invalid length 3, expected an array of length 4"},
        {outcome<gen_read_mesh_ref_value>, "{}", "missing field `path`"},
        {outcome<gen_read_mesh_ref_value>, "[]", "invalid length 0, expected struct MeshRef with 5 elements"},
        {outcome<gen_read_mesh_ref_value>, R"({"path": "m", "part": 0, "triangles": 2, "max": [0, 0, 0]})",
         "missing field `min`"},
        {outcome<gen_read_mesh_ref_value>,
         R"({"path": "m", "part": 0, "triangles": 2, "min": [0, 0], "max": [0, 0, 0]})",
         "invalid length 2, expected a sequence of 3 f32 values"},
        {outcome<gen_read_mesh_ref_value>,
         R"({"path": "m", "part": 0, "triangles": 2, "min": [0, 0, 0], "max": [0, 0, 0], "extra": {"a": []}})",
         "ok"},
        {outcome<gen_read_mesh_ref_value>, R"({"part": -1})", "invalid value: integer `-1`, expected usize"},
        {outcome<gen_read_light_source_value>, R"({"kind": "point"})",
         "unknown variant `point`, expected one of `Point`, `Spot`, `Rect`, `Disc`"},
        {outcome<gen_read_light_source_value>,
         R"(["Point", true, [1, 1, 1], 8, 20, 0.05, [1, 1], 25, 35, false, true, 0])",
         "invalid length 12, expected fewer elements in array"},
        {outcome<gen_read_light_source_value>, R"({"size": [1, 1, 1]})",
         "invalid length 3, expected fewer elements in array"},
        {outcome<gen_read_light_source_value>, "1", "invalid type: integer `1`, expected struct LightSource"},
    };
    run(cases);
}

// Covers the smaller records, which differ in how they treat null and unknown members. The
// generated tag and the animation state accept null as "none"; transform, water optics and ray
// visibility refuse it. The object effect refuses an unknown member, while transform, water optics
// and animation state skip it.
TEST(GenReaders, ComponentRecords) {
    EXPECT_EQ(value_of<gen_read_object_effect_value>("{}"), ObjectEffect{});
    EXPECT_EQ(value_of<gen_read_object_effect_value>("[]"), ObjectEffect{});
    EXPECT_EQ(value_of<gen_read_ray_visibility_value>("{}"), RayVisibility{});
    EXPECT_EQ(value_of<gen_read_ray_visibility_value>("[]"), RayVisibility{});
    EXPECT_EQ(value_of<gen_read_water_optics_value>("{}"), WaterOptics{});
    EXPECT_EQ(value_of<gen_read_water_optics_value>("[]"), WaterOptics{});
    // Depth is optional inside a record that is not, so null is accepted for this member although
    // the whole record may not be null.
    EXPECT_FALSE(value_of<gen_read_water_optics_value>(R"({"depth": null})").depth);
    EXPECT_EQ(value_of<gen_read_water_optics_value>(R"({"depth": 3})").depth, 3.0f);
    // The width comes from the input and the second member keeps its default of 0.8.
    EXPECT_EQ(value_of<gen_read_shore_foam_value>(R"({"width": 2})"), (ShoreFoam{2.0f, 0.8f}));
    EXPECT_FALSE(value_of<gen_read_generated_tag_value>("null"));
    EXPECT_FALSE(value_of<gen_read_animation_state_value>("null"));
    EXPECT_EQ(value_of<gen_read_animation_state_value>("{}"), AnimationState{});
    EXPECT_EQ(value_of<gen_read_animation_state_value>(R"({"tint": 1, "clip": 2})")->clip, 2u);
    // JSON member names are text, but the keys of this record are numbers, so the reader has to
    // convert "12" and "7". The expected map is ordered by number, 7 before 12, where the names as
    // text would sort the other way round.
    const auto baked = value_of<gen_read_baked_value>(
        R"({"generator": {"op": "grid", "op_version": 1, "seed": 0}, "keys": {"12": "p0", "7": "p1"}})");
    EXPECT_EQ(baked->keys, (std::map<uint32_t, std::string>{{7, "p1"}, {12, "p0"}}));

    // For the effect, "enabled" is met before "seed", so its error wins over the -1. The key
    // 4294967296 is one above the largest u32, and the column in its message counts within the
    // member name: the name has ten digits, hence column 10, although it stands much further along
    // in the input. A base of 18446744073709551615 is the largest u64 and must be read without
    // loss. A whole number written as 4.0 or 1.0 is still no integer.
    const Case cases[] = {
        {outcome<gen_read_object_effect_value>, R"({"template": 2, "tint": 1})",
         "unknown field `tint`, expected one of `template`, `position`, `rotation`, `scale`, `seed`, "
         "`enabled`"},
        {outcome<gen_read_object_effect_value>, R"({"seed": -1, "enabled": "yes"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {outcome<gen_read_object_effect_value>, "[0, [0, 0, 0], [0, 0, 0], [1, 1, 1], 0, true, 1]",
         "invalid length 7, expected fewer elements in array"},
        {outcome<gen_read_object_effect_value>, "true",
         "invalid type: boolean `true`, expected struct ObjectEffect"},
        {outcome<gen_read_transform_value>,
         R"({"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
                                               "tint": 1})",
         "ok"},
        {outcome<gen_read_water_optics_value>, R"({"tint": 1})", "ok"},
        {outcome<gen_read_water_optics_value>, "null", "invalid type: null, expected struct WaterOptics"},
        {outcome<gen_read_water_optics_value>, R"({"shore_foam": null})",
         "invalid type: null, expected struct ShoreFoam"},
        {outcome<gen_read_water_optics_value>, R"([[0, 0, 0], [0, 0, 0], null, false, 12, {}, 1])",
         "invalid length 7, expected fewer elements in array"},
        {outcome<gen_read_water_optics_value>, R"({"bed_color": [1, 1]})",
         "invalid length 2, expected an array of length 3"},
        {outcome<gen_read_transform_value>, "null", "invalid type: null, expected struct Transform"},
        {outcome<gen_read_transform_value>, "[]",
         "invalid length 0, expected struct Transform with 3 elements"},
        {outcome<gen_read_transform_value>, R"({"position": [0, 0, 0], "rotation": [0, 0, 0]})",
         "missing field `scale`"},
        {outcome<gen_read_transform_value>, "[[0, 0, 0], [0, 0, 0], [1, 1, 1], [1, 1, 1]]",
         "invalid length 4, expected fewer elements in array"},
        {outcome<gen_read_transform_value>, R"({"position": [0, 0]})",
         "invalid length 2, expected a sequence of 3 f32 values"},
        {outcome<gen_read_ray_visibility_value>, "null", "invalid type: null, expected struct RayVisibility"},
        {outcome<gen_read_ray_visibility_value>, R"({"shadows": 0})",
         "invalid type: integer `0`, expected a boolean"},
        {outcome<gen_read_animation_state_value>, R"({"clip": 1.0})",
         "invalid type: floating point `1.0`, expected usize"},
        {outcome<gen_read_animation_state_value>, "0",
         "invalid type: integer `0`, expected struct AnimationState"},
        {outcome<gen_read_generated_tag_value>, R"({"node": 4, "key": "p1"})", "missing field `base`"},
        {outcome<gen_read_generated_tag_value>, R"({"node": 4.0, "key": "p1", "base": 7})",
         "invalid type: floating point `4.0`, expected u32"},
        {outcome<gen_read_generated_tag_value>, R"({"node": -1, "key": "p1", "base": 7})",
         "invalid value: integer `-1`, expected u32"},
        {outcome<gen_read_generated_tag_value>, R"({"node": 4, "key": "p1", "base": 18446744073709551615})",
         "ok"},
        {outcome<gen_read_generated_tag_value>, R"([4, "p1"])",
         "invalid length 2, expected struct GeneratedTag with 3 elements"},
        {outcome<gen_read_generated_tag_value>, R"("p1")",
         R"(invalid type: string "p1", expected struct GeneratedTag)"},
        {outcome<gen_read_baked_value>, R"([["grid", 1, 0]])",
         "invalid length 1, expected struct Baked with 2 elements"},
        {outcome<gen_read_baked_value>, R"({"keys": {}})", "missing field `generator`"},
        {outcome<gen_read_baked_value>, R"({"generator": ["grid", 1, 0], "keys": []})",
         "invalid type: sequence, expected a map"},
        {outcome<gen_read_baked_value>, R"({"generator": ["grid", 1, 0], "keys": {"7": 1}})",
         "invalid type: integer `1`, expected a string"},
        {outcome<gen_read_baked_value>, R"({"generator": ["grid", 1, 0], "keys": {"4294967296": "a"}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        // The editor's reader: a member name that is no number is reported as such.
        {outcome<gen_read_baked_value>, R"({"generator": ["grid", 1, 0], "keys": {"x": "a"}})",
         "invalid value: expected key to be a number in quotes"},
        {outcome<gen_read_baked_value>, "1", "invalid type: integer `1`, expected struct Baked"},
    };
    run(cases);
}

// The operation, its version and the seed are required; the remaining five members have defaults.
// The overrides get the most attention, because their variants carry different data: a patch needs
// a value, while deleted and detached take none.
TEST(GenReaders, GeneratorNodes) {
    const Generator bare =
        value_of<gen_read_generator_value>(R"({"op": "grid", "op_version": 1, "seed": 9})");
    EXPECT_EQ(bare, (Generator{"grid", 1, 9, {}, {}, {}, 0, false}));
    // Uses the three kinds in one map: a bare name, an object with null for a kind without data,
    // and a patch with a value.
    const Generator overridden = value_of<gen_read_generator_value>(
        R"({"op": "grid", "op_version": 1, "seed": 9,
            "overrides": {"a": "detached", "b": {"patch": null}, "c": {"deleted": null}, "d": {"patch": {"x": 1}}}})");
    // Stops the test when an entry is missing, since at() below would otherwise throw.
    ASSERT_EQ(overridden.overrides.size(), 4u);
    EXPECT_EQ(overridden.overrides.at("a").kind, Override::Kind::Detached);
    // Here null is the patch itself, not a sign that there is no data, so the result is a patch
    // holding a null value.
    EXPECT_EQ(overridden.overrides.at("b"), (Override{Override::Kind::Patch, JsonValue()}));
    EXPECT_EQ(overridden.overrides.at("c").kind, Override::Kind::Deleted);
    // The patch is kept as the JSON value it was read from, without being interpreted, so it can
    // be compared with the same text parsed separately.
    EXPECT_EQ(overridden.overrides.at("d").patch, gen_test::parse(R"({"x": 1})"));

    // Left open after a comma: each row that uses it adds one member and the closing brace.
    const std::string head = R"({"op": "grid", "op_version": 1, "seed": 9, )";
    // The bare name "patch" fails because this variant needs a value, and two variants in one
    // object fail even though each is valid alone. Array lengths follow the rule of the other
    // records: two elements report 2 because the seed at position 2 is absent, three are enough,
    // and nine are one more than the eight positions. The seed accepts the largest u64.
    const Case cases[] = {
        {outcome<gen_read_generator_value>, R"({"op": "grid", "seed": 9})", "missing field `op_version`"},
        {outcome<gen_read_generator_value>, R"({"seed": 9})", "missing field `op`"},
        {outcome<gen_read_generator_value>, head + R"("overrides": {"a": "patch"}})",
         "invalid type: unit variant, expected newtype variant"},
        {outcome<gen_read_generator_value>, head + R"("overrides": {"a": {"patch": 1, "deleted": null}}})",
         "invalid value: map, expected map with a single key"},
        {outcome<gen_read_generator_value>, head + R"("overrides": {"a": {"deleted": 1}}})",
         "invalid type: integer `1`, expected unit"},
        {outcome<gen_read_generator_value>, head + R"("overrides": {"a": "gone"}})",
         "unknown variant `gone`, expected one of `patch`, `deleted`, `detached`"},
        {outcome<gen_read_generator_value>, head + R"("overrides": {"a": 1}})",
         "invalid type: integer `1`, expected string or map"},
        {outcome<gen_read_generator_value>, head + R"("inputs": {"surface": -1}})",
         "invalid value: integer `-1`, expected u32"},
        {outcome<gen_read_generator_value>, head + R"("inputs": {"surface": 4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {outcome<gen_read_generator_value>, head + R"("params": [1]})",
         "invalid type: sequence, expected a map"},
        {outcome<gen_read_generator_value>, head + R"("stamp": null})", "invalid type: null, expected u64"},
        {outcome<gen_read_generator_value>, head + R"("frozen": null})",
         "invalid type: null, expected a boolean"},
        {outcome<gen_read_generator_value>,
         R"({"op": "grid", "op_version": 1, "seed": 18446744073709551615})", "ok"},
        {outcome<gen_read_generator_value>, R"(["grid", 1])",
         "invalid length 2, expected struct Generator with 8 elements"},
        {outcome<gen_read_generator_value>, R"(["grid", 1, 9])", "ok"},
        {outcome<gen_read_generator_value>, R"(["grid", 1, 9, {}, {}, {}, 0, false, 1])",
         "invalid length 9, expected fewer elements in array"},
        {outcome<gen_read_generator_value>, "null", "invalid type: null, expected struct Generator"},
    };
    run(cases);
}

// Calls the enumeration readers directly, apart from the records that contain them. The bare name
// and the object with a null value are both accepted, and a name in the wrong case is not.
TEST(GenReaders, Enumerations) {
    EXPECT_EQ(value_of<gen_read_uv_mode_value>(R"("box")"), UvMode::Box);
    EXPECT_EQ(value_of<gen_read_uv_mode_value>(R"({"box": null})"), UvMode::Box);
    EXPECT_EQ(value_of<gen_read_primitive_value>(R"({"Empty": null})"), PrimitiveKind::Empty);
    EXPECT_EQ(value_of<gen_read_back_face_culling_value>(R"("AllRays")"), BackFaceCulling::AllRays);
    // The object form needs exactly one key, so an empty object and one with two keys fail with
    // the same message. Null is no variant, and an enumeration that may be left out of a record
    // still cannot be null. Each enumeration keeps its own spelling: "box" is right for the UV
    // mode, while the primitives and the culling modes start with a capital.
    const Case cases[] = {
        {outcome<gen_read_uv_mode_value>, R"("Box")",
         "unknown variant `Box`, expected one of `auto`, `box`, `world`, `spherical`"},
        {outcome<gen_read_uv_mode_value>, R"({"box": 1})", "invalid type: integer `1`, expected unit"},
        {outcome<gen_read_uv_mode_value>, "{}", "invalid value: map, expected map with a single key"},
        {outcome<gen_read_uv_mode_value>, R"({"box": null, "world": null})",
         "invalid value: map, expected map with a single key"},
        {outcome<gen_read_uv_mode_value>, "1", "invalid type: integer `1`, expected string or map"},
        {outcome<gen_read_primitive_value>, R"("cube")",
         "unknown variant `cube`, expected one of `Cube`, `Sphere`, `Mesh`, `Empty`"},
        {outcome<gen_read_primitive_value>, "null", "invalid type: null, expected string or map"},
        {outcome<gen_read_back_face_culling_value>, R"("camera")",
         "unknown variant `camera`, expected `Camera` or `AllRays`"},
        {outcome<gen_read_back_face_culling_value>, R"({"Camera": null})", "ok"},
    };
    run(cases);
}

}  // namespace
}  // namespace zerel
