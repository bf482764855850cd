// Records to and from JSON values: the value road's rules and messages (key
// order, no positions, over-long arrays, enumerations as maps with a single
// key, integer kinds), and the object round trip over generated objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json_writer.h"
#include "core/records/record_tables.h"
#include "core/records/special_codecs.h"
#include "core/records/value/argument_enums.h"
#include "core/records/value/generator_conversions.h"
#include "core/records/value/object_conversions.h"
#include "core/records/value/record_value.h"
#include "core/tests/random_records.h"

namespace zerel {
namespace {

// Reads records, enumerations and single fields from parsed JSON values, compares the outcome with
// "ok" or the exact error message, and checks the values that are written back. In the table
// tests, run() calls the reader named by a case, the reader wraps outcome(), and outcome() passes
// the text through parse() to the conversion under test. Text that does not parse is recorded as a
// test failure and goes on as a null value, so a second mismatch about null may follow it. Tests
// of the written form mostly compare printed text, where key order, left-out keys and number forms
// are visible.
JsonValue parse(std::string_view text) {
    Result<JsonValue> value = parse_json_text(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(value).value() : JsonValue();
}

// "ok", or the error message of reading `text`, parsed into a value, with `read`.
template <typename T>
std::string outcome(Result<T> (*read)(JsonValue), std::string_view text) {
    // `read` takes its value by value, so the temporary tree from parse() is handed over whole and
    // nothing of it is kept for the message.
    Result<T> result = read(parse(text));
    return result ? "ok" : result.error().message();
}

// Turns the typed reader into a plain function from text to text. That common signature lets one
// table hold cases for different record types.
template <typename Record>
std::string record(std::string_view text) {
    return outcome<Record>(read_record_value<Record>, text);
}
template <typename E>
std::string enumeration(std::string_view text) {
    return outcome<E>(read_enum_value<E>, text);
}
// Takes a codec instead of a record type, for field shapes that have no record of their own, such
// as maps with string or numeric keys. The result type comes from Codec::Value.
template <typename Codec>
std::string field(std::string_view text) {
    return outcome<typename Codec::Value>(read_value_with<Codec>, text);
}

// One row of a table: a reader, its JSON text, and either "ok" or the complete error message. The
// texts are owned strings because many rows build them by concatenation; a view would be left
// pointing at a destroyed temporary.
struct ValueCase {
    std::string (*read)(std::string_view);
    std::string input;
    std::string expected;
};

// Uses EXPECT, so a mismatch prints its input and the remaining rows still run.
void run(std::span<const ValueCase> cases) {
    for (const ValueCase& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

// These two texts read without error, so a case built on them fails only because of what it adds
// or replaces.
const std::string kValueMaterial = R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0.5, "emission": 0})";
const std::string kValueTransform = R"({"position": [0, 0, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1]})";

// `extra` is pasted in after the last member, so it must be empty or start with a comma. It may
// also name a key that is already there: the later value wins, which is how the transform cases
// below replace the good transform with a bad one.
std::string value_object_with(std::string_view extra) {
    return R"({"id": 1, "name": "a", "primitive": "Cube", "transform": )" + kValueTransform +
           R"(, "material": )" + kValueMaterial + R"(, "visible": true)" + std::string(extra) + "}";
}

// Builds the array form of an object, where position takes the place of keys. The first seven
// elements are always written, so `elements` below 7 still gives seven, and it must not exceed 28,
// the seven fixed ones plus the 21 in `rest`.
std::string object_array(int elements) {
    std::string out = R"([1, "a", null, "Cube", )" + kValueTransform + ", " + kValueMaterial + ", true";
    const char* rest[] = {"{}",    "false",     "false", "null", "true", "null", "null",
                          "false", "[0, 0, 0]", "null",  "null", "null", "255",  "[]",
                          "true",  "false",     "null",  "null", "null", "null", "0"};
    // Element i comes from rest[i - 7]. For 27 elements the last one is rest[19], the final real
    // field; for 28 the loop also appends rest[20], the "0" that makes the array one too long.
    for (int i = 7; i < elements; ++i) out += std::string(", ") + rest[i - 7];
    return out + "]";
}

// Covers both forms of an object, keyed and array. Keys are all read before missing ones are
// looked for, so {"id": -1} reports the bad integer and not the absent name. An unknown key such
// as "Name" is skipped in an object, while the nested effect record refuses it.
TEST(RecordValue, ObjectRules) {
    // For a short array the reported length is the position of the first element that cannot be
    // left out. [1, "a"] gives 3, not 2: the element at position 2 may be absent, the one at
    // position 3 may not. The keyed form reads with six keys, yet the array needs 13 elements,
    // because a field that may be missing as a key is not always optional by position.
    const ValueCase cases[] = {
        {record<Object>, value_object_with(""), "ok"},
        {record<Object>,
         R"({"id": 1, "name": "a", "primitive": "Cube", "transform": )" + kValueTransform +
             R"(, "material": )" + kValueMaterial + "}",
         "missing field `visible`"},
        {record<Object>,
         R"({"name": "a", "primitive": "Cube", "transform": )" + kValueTransform + R"(, "material": )" +
             kValueMaterial + "}",
         "missing field `id`"},
        {record<Object>, value_object_with(R"(, "parent": null, "script": null)"), "ok"},
        {record<Object>, value_object_with(R"(, "instances": null)"),
         "invalid type: null, expected a sequence"},
        {record<Object>, value_object_with(R"(, "collidable": null)"),
         "invalid type: null, expected a boolean"},
        {record<Object>, value_object_with(R"(, "decal_layers": 256)"),
         "invalid value: integer `256`, expected u8"},
        {record<Object>, value_object_with(R"(, "decal_layers": 0)"), "ok"},
        {record<Object>, value_object_with(R"(, "parent": "3")"), "invalid type: string \"3\", expected u32"},
        {record<Object>, value_object_with(R"(, "Name": 5, "velocity": [1, 2, 3, 4])"),
         "invalid length 4, expected fewer elements in array"},
        // Keys in byte order: "id" is met before "name", whatever the text's order.
        {record<Object>, R"({"name": 1, "id": 3.0})", "invalid type: floating point `3.0`, expected u32"},
        {record<Object>, R"({"id": -1})", "invalid value: integer `-1`, expected u32"},
        {record<Object>, R"({"id": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        // A repeated key keeps its last value: no duplicate is reported.
        {record<Object>, value_object_with(R"(, "visible": 1, "visible": false)"), "ok"},
        {record<Object>, object_array(13), "ok"},
        {record<Object>, object_array(12), "invalid length 12, expected struct Object with 27 elements"},
        {record<Object>, object_array(27), "ok"},
        {record<Object>, object_array(28), "invalid length 28, expected fewer elements in array"},
        {record<Object>, R"([1, "a"])", "invalid length 3, expected struct Object with 27 elements"},
        {record<Object>, "5", "invalid type: integer `5`, expected struct Object"},
        {record<Object>, "null", "invalid type: null, expected struct Object"},
        {record<Object>, value_object_with(R"(, "transform": {"position": [0, 0]})"),
         "invalid length 2, expected a sequence of 3 f32 values"},
        {record<Object>, value_object_with(R"(, "transform": {"position": {"x": 0}})"),
         "invalid type: map, expected a sequence of 3 f32 values"},
        {record<Object>, value_object_with(R"(, "transform": [[0, 0, 0], [0, 0, 0]])"),
         "invalid length 2, expected struct Transform with 3 elements"},
        // An unknown key of a strict record sorts before the bad known one.
        {record<Object>, value_object_with(R"(, "effect": {"template": "x", "color": 1})"),
         "unknown field `color`, expected one of `template`, `position`, `rotation`, `scale`, `seed`, "
         "`enabled`"},
        {record<Object>,
         value_object_with(R"(, "effect": [2, [0, 0, 0], [0, 0, 0], [1, 1, 1], 4294967295, true])"), "ok"},
        {record<Object>, value_object_with(R"(, "effect": {"seed": 4294967296})"),
         "invalid value: integer `4294967296`, expected u32"},
    };
    run(cases);
}

// Applies the same rules to the records nested in an object. A field that may be absent does not
// thereby accept null: "water_optics": null is refused, although a material without that key reads
// well. Integer limits follow the field's type, so -2147483649 is one below what an i32 priority
// can hold.
TEST(RecordValue, ComponentRules) {
    // The long material array fills all 29 positions with readable values, so the thirtieth
    // element is the only thing wrong with it. Five elements are enough for a material, and
    // [false] stops at position 1, where the color is required. Too few and too many elements have
    // different messages: the first names the expected shape, the second asks for fewer elements.
    const ValueCase cases[] = {
        {record<Material>, kValueMaterial, "ok"},
        {record<Material>, R"({"roughness": 0.5, "emission": 0})", "missing field `color`"},
        {record<Material>, R"({"color": [1, 1, 1], "metallic": "0.5", "roughness": 0, "emission": 0})",
         "invalid type: string \"0.5\", expected f32"},
        {record<Material>, R"({"color": [1, 1], "metallic": 0, "roughness": 0, "emission": 0})",
         "invalid length 2, expected an array of length 3"},
        {record<Material>,
         R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0, "emission": 0, "uv_mode": "Box"})",
         "unknown variant `Box`, expected one of `auto`, `box`, `world`, `spherical`"},
        {record<Material>,
         R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0, "emission": 0, "water_optics": null})",
         "invalid type: null, expected struct WaterOptics"},
        {record<Material>,
         R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0, "emission": 0, "hero_texture": 1})",
         "invalid type: integer `1`, expected a boolean"},
        {record<Material>,
         R"({"color": [1, 1, 1], "metallic": 0, "roughness": 0, "emission": 0, "back_face_culling": "camera"})",
         "unknown variant `camera`, expected `Camera` or `AllRays`"},
        {record<Material>, R"([false, [1, 1, 1], 0, 0.5, 0])", "ok"},
        {record<Material>, R"([false])", "invalid length 1, expected struct Material with 29 elements"},
        {record<Material>,
         R"([false, [1, 1, 1], 0, 0.5, 0, null, null, 1, 0.5, "auto", [0, 0], false, 0, null, null, null,)"
         R"( [0, 0, 0], 1, 1, 0, false, false, false, "Camera", false, false, {}, null, null, 7])",
         "invalid length 30, expected fewer elements in array"},
        {record<MaterialLayers>, R"({"weights": "Splat"})",
         "unknown variant `Splat`, expected `vertex_color` or `splat`"},
        {record<MaterialLayers>, R"({"layers": null})", "invalid type: null, expected a sequence"},
        {record<MaterialLayers>, R"({"layers": [5]})",
         "invalid type: integer `5`, expected struct MaterialLayer"},
        {record<MaterialLayers>, R"({"splat_offset": [1, 2, 3]})",
         "invalid length 3, expected fewer elements in array"},
        {record<MaterialLayers>, R"(["splat", null, 1, [0, 0], 0, [], 0])",
         "invalid length 7, expected fewer elements in array"},
        {record<AudioSource>, R"({"clip": 3})", "invalid type: integer `3`, expected a string"},
        {record<AudioSource>, R"([null, false, true, true, false, 1, 1, 1, 50, 0])",
         "invalid length 10, expected fewer elements in array"},
        {record<Decal>, R"({"priority": 1.5})", "invalid type: floating point `1.5`, expected i32"},
        {record<Decal>, R"({"priority": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {record<Decal>, R"({"angle_fade": [10]})", "invalid length 1, expected an array of length 2"},
        {record<Decal>, "5", "invalid type: integer `5`, expected struct Decal"},
        {record<MeshRef>, R"({"path": "m", "part": 0, "min": [0, 0, 0]})", "missing field `triangles`"},
        {record<MeshRef>, R"(["m", 0, 1])", "invalid length 3, expected struct MeshRef with 5 elements"},
        {record<MeshRef>, R"({"part": -1})", "invalid value: integer `-1`, expected usize"},
        {record<MeshRef>, R"({"part": 1.0})", "invalid type: floating point `1.0`, expected usize"},
        {record<ThinGlass>, R"([0.5, [1, 1, 1], 1.5, 0])",
         "invalid length 4, expected fewer elements in array"},
        {record<LightSource>, R"(["Disc"])", "ok"},
        {record<LightSource>, R"({"kind": "disc"})",
         "unknown variant `disc`, expected one of `Point`, `Spot`, `Rect`, `Disc`"},
        {record<AnimationState>, R"({"clip": -1})", "invalid value: integer `-1`, expected usize"},
        {record<AnimationState>, "true", "invalid type: boolean `true`, expected struct AnimationState"},
        {record<GeneratedTag>, R"({"key": "k"})", "missing field `node`"},
        {record<GeneratedTag>, R"([1, "k"])",
         "invalid length 2, expected struct GeneratedTag with 3 elements"},
        {record<Baked>, R"({"keys": {}})", "missing field `generator`"},
        {record<Baked>, "[]", "invalid length 0, expected struct Baked with 2 elements"},
        {record<Instance>, "[]", "invalid length 0, expected struct Instance with 5 elements"},
        {record<Instance>, R"({"tint": [1, 1]})", "invalid length 2, expected an array of length 3"},
        {record<Instance>, R"({"rotation": [0, 0, 0]})", "missing field `position`"},
        {record<EffectTemplate>, R"({"id": 1, "path": "a", "name": "b"})",
         "unknown field `name`, expected `id` or `path`"},
        {record<EffectTemplate>, R"({"path": "a"})", "missing field `id`"},
        {record<EffectTemplate>, "[1]", "invalid length 1, expected struct EffectTemplate with 2 elements"},
        {record<WaterOptics>, R"({"trace_range": null})", "invalid type: null, expected f32"},
        {record<WaterOptics>, R"({"shore_foam": null})", "invalid type: null, expected struct ShoreFoam"},
        {record<RayVisibility>, R"({"primary": 0})", "invalid type: integer `0`, expected a boolean"},
    };
    run(cases);
}

// An enumeration is read from its bare name or from a map whose one key is the name and whose
// content is null. Names must match exactly: neither "sphere" nor "aces " with its trailing space
// is accepted.
TEST(RecordValue, EnumerationRules) {
    // The number of keys is checked before their names: {"min": null, "max": null} is refused
    // although both are valid modes.
    const ValueCase cases[] = {
        {enumeration<PrimitiveKind>, R"("Sphere")", "ok"},
        {enumeration<PrimitiveKind>, R"({"Sphere": null})", "ok"},
        {enumeration<PrimitiveKind>, R"({"Cube": 1})", "invalid type: integer `1`, expected unit"},
        {enumeration<PrimitiveKind>, "{}", "invalid value: map, expected map with a single key"},
        {enumeration<PrimitiveKind>, R"({"Cube": null, "Mesh": null})",
         "invalid value: map, expected map with a single key"},
        {enumeration<PrimitiveKind>, "5", "invalid type: integer `5`, expected string or map"},
        {enumeration<PrimitiveKind>, R"(["Cube"])", "invalid type: sequence, expected string or map"},
        {enumeration<PrimitiveKind>, R"("sphere")",
         "unknown variant `sphere`, expected one of `Cube`, `Sphere`, `Mesh`, `Empty`"},
        // The name is checked before the content.
        {enumeration<Tonemapper>, R"({"filmic": 1})",
         "unknown variant `filmic`, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none`"},
        {enumeration<Tonemapper>, R"("aces ")",
         "unknown variant `aces `, expected one of `aces`, `neutral`, `agx`, `reinhard`, `none`"},
        {enumeration<LayerWeights>, R"({"splat": true})", "invalid type: boolean `true`, expected unit"},
        {enumeration<LightSelection>, R"({"tree": null})", "ok"},
        {enumeration<LightSelection>, "null", "invalid type: null, expected string or map"},
        {enumeration<ArrangeMode>, R"({"min": null, "max": null})",
         "invalid value: map, expected map with a single key"},
        {enumeration<PlayAction>, "2", "invalid type: integer `2`, expected string or map"},
        {enumeration<PlayAction>, R"("Play")",
         "unknown variant `Play`, expected one of `play`, `stop`, `pause`, `resume`, `step`"},
        {enumeration<BackFaceCulling>, R"("AllRays")", "ok"},
    };
    run(cases);
    // An "ok" in the table shows only that a name was accepted. These lines check which enumerator
    // it becomes, for the bare and for the map form.
    EXPECT_EQ(*read_enum_value<Tonemapper>(parse(R"("reinhard")")), Tonemapper::Reinhard);
    EXPECT_EQ(*read_enum_value<LayerWeights>(parse(R"({"splat": null})")), LayerWeights::Splat);
    EXPECT_EQ(*read_play_action_value(parse(R"("step")")), PlayAction::Step);
    EXPECT_EQ(*read_arrange_mode_value(parse(R"("center")")), ArrangeMode::Center);
    // Writing uses the bare name, never the map form that reading also accepts.
    EXPECT_EQ(json_to_compact_text(write_primitive_value(PrimitiveKind::Empty)), R"("Empty")");
}

// play.control's arguments: the record refuses other keys (the edit guard's
// expected_revision aside), then its action is read by the enumeration rule.
TEST(RecordValue, PlayArgumentsAndTheirAction) {
    // Needs no reader pointer, since all rows go through read_play_args_action.
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"action": "pause"})", "ok"},
        {R"({"action": {"step": null}, "expected_revision": 4})", "ok"},
        {"{}", "Arguments do not fit the command: missing field `action`"},
        {R"({"action": "play", "speed": 2})",
         "Arguments do not fit the command: unknown field `speed`, expected `action`"},
        {R"({"action": "Play"})",
         "Arguments do not fit the command: unknown variant `Play`, expected one of `play`, `stop`, `pause`, "
         "`resume`, `step`"},
        {R"({"action": 2})",
         "Arguments do not fit the command: invalid type: integer `2`, expected string or map"},
        {R"("play")",
         "Arguments do not fit the command: invalid type: string \"play\", expected struct PlayArgs"},
    };
    for (const Case& c : cases) {
        Result<PlayAction> action = read_play_args_action(parse(c.input));
        // Compares one_line() and not message() as the other tables do, because here the text
        // before the colon, which says that the arguments do not fit the command, is part of what
        // is checked.
        EXPECT_EQ(action ? "ok" : action.error().one_line(), c.expected) << c.input;
    }
    // The map form has to pass through the arguments record unchanged and reach the enumeration
    // rule, which turns it into Step.
    EXPECT_EQ(*read_play_args_action(parse(R"({"action": {"step": null}})")), PlayAction::Step);
}

// Covers the generator record and the three map shapes it builds on: overrides by name, free
// parameters, and maps with numeric ids as keys. In array form the first three elements, op,
// op_version and seed, are required and the other five may be left out.
TEST(RecordValue, GeneratorRules) {
    // An override may be a bare name only if it carries no content. So "deleted" and {"deleted":
    // null} are both fine, "patch" alone is refused, and {"patch": null} is a valid patch whose
    // value is null. Id keys are strings parsed as numbers, and this is where messages do carry a
    // position. It counts within the key's own text: "4294967296" fails at column 10, its last
    // digit. A key with a leading space or trailing letters is not a number in quotes at all.
    const ValueCase cases[] = {
        {record<Generator>, R"({"op": "grid", "op_version": 1, "seed": 7})", "ok"},
        {record<Generator>, R"(["grid", 1, 7])", "ok"},
        {record<Generator>, R"(["grid", 1])", "invalid length 2, expected struct Generator with 8 elements"},
        {record<Generator>, R"(["grid", 1, 7, {}, {}, {}, 0, false, 9])",
         "invalid length 9, expected fewer elements in array"},
        {record<Generator>, R"({"op": "grid", "op_version": 1, "seed": 7.0})",
         "invalid type: floating point `7.0`, expected u64"},
        {record<Generator>, R"({"op": "grid", "op_version": 1, "seed": -1})",
         "invalid value: integer `-1`, expected u64"},
        {record<Generator>, R"({"op": "grid", "op_version": 1, "seed": 1, "params": null})",
         "invalid type: null, expected a map"},
        {record<Generator>, R"({"op": 1})", "invalid type: integer `1`, expected a string"},
        {record<Generator>, R"({"op": "g", "op_version": 1, "seed": 1, "frozen": "yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {record<Generator>, R"({"op_version": 1})", "missing field `op`"},
        {record<Generator>, "null", "invalid type: null, expected struct Generator"},
        {field<StringMap<OverrideCodec>>, R"({"a": "deleted", "b": {"deleted": null}, "c": {"patch": null}})",
         "ok"},
        {field<StringMap<OverrideCodec>>, R"({"a": "patch"})",
         "invalid type: unit variant, expected newtype variant"},
        {field<StringMap<OverrideCodec>>, R"({"a": {"detached": 1}})",
         "invalid type: integer `1`, expected unit"},
        {field<StringMap<OverrideCodec>>, R"({"a": {"patch": 1, "deleted": null}})",
         "invalid value: map, expected map with a single key"},
        {field<StringMap<OverrideCodec>>, R"({"a": 5})", "invalid type: integer `5`, expected string or map"},
        {field<StringMap<OverrideCodec>>, R"({"a": "Deleted"})",
         "unknown variant `Deleted`, expected one of `patch`, `deleted`, `detached`"},
        {field<StringMap<OverrideCodec>>, "[]", "invalid type: sequence, expected a map"},
        {field<JsonParams>, R"([1])", "invalid type: sequence, expected a map"},
        {field<IdMap<Text>>, R"({"7": "a", "10": "b"})", "ok"},
        {field<IdMap<Text>>, R"({" 7": "a"})", "invalid value: expected key to be a number in quotes"},
        {field<IdMap<Text>>, R"({"7a": "a"})", "invalid value: expected key to be a number in quotes"},
        {field<IdMap<Text>>, R"({"x": "a"})", "invalid value: expected key to be a number in quotes"},
        {field<IdMap<Text>>, R"({"07": "a"})", "invalid number at line 1 column 2"},
        {field<IdMap<Text>>, R"({"-1": "a"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        {field<IdMap<Text>>, R"({"1.5": "a"})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
        {field<IdMap<Text>>, R"({"4294967296": "a"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        {field<IdMap<Text>>, R"({"7": 1})", "invalid type: integer `1`, expected a string"},
        {field<IdMap<Text>>, "null", "invalid type: null, expected a map"},
    };
    run(cases);
}

TEST(RecordValue, OverrideVariants) {
    // Calls the variant reader directly, with name and content already separated. An empty
    // optional stands for a bare name and JsonValue() for an explicit null; "patch" accepts the
    // second and refuses the first, so the two must not be merged.
    auto variant = [](std::string name, std::optional<JsonValue> content) -> std::string {
        Result<Override> o = read_override_variant_value(std::move(name), std::move(content));
        if (!o) return o.error().message();
        // Prints the kind as its number, so the expected texts also fix the enumerator order:
        // Patch 0, Deleted 1, Detached 2. The two kinds without content leave the patch null.
        return fmt::format("{} {}", static_cast<int>(o->kind), json_to_compact_text(o->patch));
    };
    EXPECT_EQ(variant("patch", JsonValue()), "0 null");
    EXPECT_EQ(variant("patch", parse(R"({"b": 2.5})")), R"(0 {"b":2.5})");
    EXPECT_EQ(variant("patch", std::nullopt), "invalid type: unit variant, expected newtype variant");
    EXPECT_EQ(variant("deleted", std::nullopt), "1 null");
    EXPECT_EQ(variant("detached", JsonValue()), "2 null");
    EXPECT_EQ(variant("detached", JsonValue(1)), "invalid type: integer `1`, expected unit");
    // The content 1 would be wrong as well, but the unknown name is reported first.
    EXPECT_EQ(variant("Deleted", JsonValue(1)),
              "unknown variant `Deleted`, expected one of `patch`, `deleted`, `detached`");
}

// Checks which keys an object writes and in what order. The map holds its keys sorted, so the
// expected list is alphabetical and does not follow the order of the fields in the array form.
TEST(RecordValue, ObjectValueForm) {
    Object object;
    object.name = "a";
    object.transform.position = {0.1f, 0.0f, 0.0f};
    object.transform.rotation = {0.0f, 90.0f, 0.0f};
    const JsonValue value = object_to_json(object);
    std::string keys;
    for (const JsonMember& member : value.as_object()) keys += member.key + " ";
    // Fields such as "parent", "locked" and "decal_layers" are missing here because they still
    // have their default values. "script" is also unset but is written as null, so leaving out is
    // a rule of the single field and not of empty values in general.
    EXPECT_EQ(keys,
              "collidable dynamic id material name primitive ray_visibility script transform velocity "
              "viewmodel visible ");
    // A float is widened to double before it is printed, so 0.1f appears as 0.10000000149011612.
    // Reading narrows it again to the same float.
    EXPECT_EQ(
        json_to_compact_text(*value.as_object().find("transform")),
        R"({"position":[0.10000000149011612,0.0,0.0],"rotation":[0.0,90.0,0.0],"scale":[1.0,1.0,1.0]})");
    EXPECT_EQ(value.as_object().find("script")->kind(), JsonValue::Kind::kNull);
    // The kind matters beyond the printed text: an id held as a floating point value would be
    // refused when read back.
    EXPECT_EQ(value.as_object().find("id")->kind(), JsonValue::Kind::kUnsigned);

    // None of the keys set from here on was in the list above. Once changed from their defaults
    // they must appear, including those whose new value is false.
    object.locked = true;
    object.draw_base = false;
    object.decal_layers = 254;
    object.parent = 3;
    object.decal = Decal{};
    object.decal->priority = -3;
    const JsonValue more = object_to_json(object);
    // `map` refers into `more`, which therefore has to stay alive and unchanged for the checks
    // below.
    const JsonMap& map = more.as_object();
    EXPECT_EQ(json_to_compact_text(*map.find("locked")), "true");
    EXPECT_EQ(json_to_compact_text(*map.find("draw_base")), "false");
    EXPECT_EQ(json_to_compact_text(*map.find("decal_layers")), "254");
    EXPECT_EQ(json_to_compact_text(*map.find("parent")), "3");
    // A negative integer has a kind of its own, apart from the unsigned kind of "id".
    EXPECT_EQ(map.find("decal")->as_object().find("priority")->kind(), JsonValue::Kind::kNegative);
    // "decal" before "decal_layers" before "draw_base" before "dynamic".
    std::string order;
    for (const JsonMember& member : map)
        if (member.key.starts_with("d")) order += member.key + " ";
    EXPECT_EQ(order, "decal decal_layers draw_base dynamic ");
}

// Checks field by field what a material leaves out, first with defaults and then with changed
// values.
TEST(RecordValue, MaterialValueLeaveOutRules) {
    Material material;
    JsonValue value = record_to_value(material);
    const JsonMap& map = value.as_object();
    EXPECT_EQ(map.begin()->key, "alpha_cutoff");
    EXPECT_FALSE(map.contains("uv_mode"));
    EXPECT_FALSE(map.contains("shadow_proxy"));
    EXPECT_FALSE(map.contains("thin_glass"));
    EXPECT_FALSE(map.contains("layers"));
    // An unset base color texture is written as null, unlike the four keys above, which are left
    // out. In a layer the same texture key is left out when unset, as the printed layer further
    // down shows.
    EXPECT_EQ(map.find("base_color_texture")->kind(), JsonValue::Kind::kNull);
    EXPECT_EQ(json_to_compact_text(*map.find("water_optics")),
              R"({"absorption":[0.8999999761581421,0.3199999928474426,0.1899999976158142],)"
              R"("bed_color":[0.3199999928474426,0.25999999046325684,0.15000000596046448],"depth":null})");

    material.uv_mode = UvMode::Box;
    // NaN compares unequal to every value, the default included, so the field is no longer left
    // out. It is then written as null, which the reader refuses for this field.
    material.water_optics.trace_range = std::numeric_limits<float>::quiet_NaN();
    // One changed member is enough to write the whole nested record, so "width" appears with its
    // 0.0 beside the new intensity.
    material.water_optics.shore_foam.intensity = 0.5f;
    material.layers = MaterialLayers{};
    material.layers->layers.push_back(MaterialLayer{});
    Instance instance;
    instance.tint = {1.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
    // Negative zero compares equal to 0.0, so the offset still counts as unchanged and is missing
    // from the text below.
    instance.roughness_offset = -0.0f;
    JsonValue changed = record_to_value(material);
    const JsonMap& m = changed.as_object();
    EXPECT_EQ(json_to_compact_text(*m.find("uv_mode")), R"("box")");
    const JsonMap& optics = m.find("water_optics")->as_object();
    EXPECT_EQ(json_to_compact_text(*optics.find("trace_range")), "null");
    EXPECT_EQ(json_to_compact_text(*optics.find("shore_foam")), R"({"intensity":0.5,"width":0.0})");
    EXPECT_EQ(json_to_compact_text(*m.find("layers")),
              R"({"blend_depth":0.0,"layers":[{"color":[1.0,1.0,1.0],"metallic":0.0,"normal_strength":1.0,)"
              R"("roughness":0.800000011920929,"texture_offset":[0.0,0.0],"texture_scale":0.5}],)"
              R"("splat_offset":[0.0,0.0],"splat_scale":1.0,"weights":"vertex_color"})");
    EXPECT_EQ(
        json_to_compact_text(record_to_value(instance)),
        R"({"position":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0],"scale":[1.0,1.0,1.0],"tint":[1.0,1.0,null]})");
}

TEST(RecordValue, GeneratorValueForm) {
    Generator generator;
    generator.op = "grid";
    // The largest 64-bit value shows that the seed stays an integer on the way out and back. A
    // double could not hold 18446744073709551615 exactly.
    generator.seed = std::numeric_limits<uint64_t>::max();
    generator.inputs["b"] = 4;
    JsonValue value = generator_node_to_json(generator);
    // Empty "params" are written as {}, but empty overrides leave no key at all.
    EXPECT_EQ(json_to_compact_text(value),
              R"({"frozen":false,"inputs":{"b":4},"op":"grid","op_version":0,"params":{},)"
              R"("seed":18446744073709551615,"stamp":0})");
    Result<Generator> back = generator_node_from_json(value);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, generator);

    // The patch mixes an unsigned, a negative and a floating point number, so the equality check
    // below also covers values kept as free JSON.
    generator.overrides["x"] = Override{Override::Kind::Patch, parse(R"({"name": "n", "v": [1, -2, 3.5]})")};
    generator.overrides["y"] = Override{Override::Kind::Detached, JsonValue()};
    value = generator_node_to_json(generator);
    // A patch is written as a map with its content, the detached override as a bare name; the
    // reader takes both back.
    EXPECT_EQ(json_to_compact_text(*value.as_object().find("overrides")),
              R"({"x":{"patch":{"name":"n","v":[1,-2,3.5]}},"y":"detached"})");
    back = generator_node_from_json(value);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, generator);

    Baked baked{generator, {{9, "a"}, {10, "b"}}};
    // The ids become string keys and sort as text, so "10" comes before "9" although 9 is the
    // smaller id.
    EXPECT_EQ(json_to_compact_text(*record_to_value(baked).as_object().find("keys")),
              R"({"10":"b","9":"a"})");
}

// Shows the one-way case: an infinite float can be written, but the null it turns into is not
// accepted where a float is expected.
TEST(RecordValue, NonFiniteFloatsBecomeNullAndDoNotReadBack) {
    Object object;
    object.velocity = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    JsonValue value = object_to_json(object);
    EXPECT_EQ(json_to_compact_text(*value.as_object().find("velocity")), "[null,0.0,0.0]");
    // The value is moved away here, so its text has to be checked before this call.
    Result<Object> back = object_from_json(std::move(value));
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message(), "invalid type: null, expected f32");
}

// Integer JSON numbers, unsigned and negative, are accepted for float fields. The reverse does not
// hold: 3.0 is refused for an integer id.
TEST(RecordValue, IntegersReadAsFloats) {
    Result<Material> material = read_material_value(
        parse(R"({"color": [1, -2, 0.5], "metallic": 1, "roughness": 0, "emission": 0})"));
    ASSERT_TRUE(material);
    EXPECT_EQ(material->color, (Float3{1.0f, -2.0f, 0.5f}));
    EXPECT_EQ(material->metallic, 1.0f);
}

TEST(RecordValue, GeneratedObjectsRoundTrip) {
    RandomRecords random(7);
    for (int i = 0; i < 300; ++i) {
        const Object object = random.object();
        JsonValue value = object_to_json(object);
        // Printed before the tree is moved into the reader, because the text is needed afterwards
        // for the failure messages and for the second read.
        const std::string printed = json_to_compact_text(value);
        Result<Object> back = object_from_json(std::move(value));
        ASSERT_TRUE(back) << back.error().message() << "\n" << printed;
        // This read takes the tree straight from the writer. The one below goes through text
        // first, so it would also notice a number that changes its kind or loses digits in
        // printing.
        ASSERT_EQ(*back, object) << printed;
        // Printed and parsed again, the value reads back the same.
        Result<Object> reparsed = object_from_json(parse(printed));
        ASSERT_TRUE(reparsed) << reparsed.error().message();
        ASSERT_EQ(*reparsed, object) << printed;
    }
}

TEST(RecordValue, ListsReportTheFailingElement) {
    EXPECT_EQ(outcome<std::vector<Object>>(read_object_list_value, "null"),
              "invalid type: null, expected a sequence");
    EXPECT_EQ(outcome<std::vector<Object>>(read_object_list_value, "[]"), "ok");
    // The first two elements are valid, so the error must come from the third. It is passed on as
    // it is, without the element's index.
    EXPECT_EQ(
        outcome<std::vector<Object>>(read_object_list_value, "[" + value_object_with("") + ", " +
                                                                 value_object_with("") + R"(, {"id": -1}])"),
        "invalid value: integer `-1`, expected u32");
    const std::vector<EffectTemplate> templates{{1, "a.zerelfx"}, {2, "b.zerelfx"}};
    const JsonValue value = write_effect_templates_value(templates);
    EXPECT_EQ(json_to_compact_text(value), R"([{"id":1,"path":"a.zerelfx"},{"id":2,"path":"b.zerelfx"}])");
    EXPECT_EQ(*read_effect_template_list_value(value), templates);
    // An empty list is written as [] and not as null, which a list reader would refuse.
    EXPECT_EQ(json_to_compact_text(write_effect_templates_value({})), "[]");
}

// A list read from a value tree takes room for its whole array at once, a text list grows as it is read.
TEST(RecordValue, ListsFromValuesReserveTheirLength) {
    const std::string three =
        "[" + value_object_with("") + ", " + value_object_with("") + ", " + value_object_with("") + "]";
    Result<std::vector<Object>> objects = read_object_list_value(parse(three));
    ASSERT_TRUE(objects) << objects.error().message();
    // Growing by doubling would go through 1 and 2 to 4, so a capacity of exactly 3 shows that the
    // length was reserved in advance.
    EXPECT_EQ(objects->capacity(), 3u);
    // The same check through the list codec used for nested records, with a different element
    // type.
    Result<std::vector<Instance>> instances = read_value_with<List<Nested<Instance>>>(
        parse(R"([{"position": [1, 2, 3]}, {"position": [4, 5, 6]}, {"position": [7, 8, 9]}])"));
    ASSERT_TRUE(instances) << instances.error().message();
    EXPECT_EQ(instances->capacity(), 3u);
}

}  // namespace
}  // namespace zerel
